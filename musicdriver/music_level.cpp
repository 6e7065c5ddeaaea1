/*
 * Converts the quiet hours setting from and to text and works out the music's gain at a given
 * moment. ParseQuietHours splits the text into a span and a level and stores a result only when it
 * accepts both. LevelAt depends on its arguments alone, so moments may be asked for in any order.
 */
#include "music_level.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace k3 {

namespace {

constexpr int MinutesPerDay = 24 * 60;
constexpr double QuietestDb = -60.0;

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameWord(std::string_view text, const char* word) {
    // The lengths are compared first, since strncasecmp alone would accept a mere beginning of the
    // word.
    return text.size() == std::char_traits<char>::length(word) &&
           strncasecmp(text.data(), word, text.size()) == 0;
}

// "H:MM" or "HH:MM", up to 23:59; 24:00 as the end of the day.
bool ParseTime(std::string_view text, int& minute) {
    const std::size_t colon = text.find(':');
    // Exactly two characters must follow the colon, so "7:5" is refused.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3) {
        return false;
    }
    int hours = 0;
    int minutes = 0;
    const char* hoursEnd = text.data() + colon;
    if (std::from_chars(text.data(), hoursEnd, hours).ptr != hoursEnd ||
        !std::isdigit(static_cast<unsigned char>(text[colon + 1])) ||
        !std::isdigit(static_cast<unsigned char>(text[colon + 2]))) {
        return false;
    }
    minutes = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
    if (minutes > 59 || hours > 24 || (hours == 24 && minutes != 0)) {
        return false;
    }
    // The remainder turns 24:00 into 0, so 22:00-24:00 becomes 1320 to 0 and Inside treats it as
    // running to midnight.
    minute = (hours * 60 + minutes) % MinutesPerDay;
    return true;
}

// The end minute is already outside. For 22:00-07:00, which is 1320 to 420, minute 1380 passes the
// first test of the second form, minute 100 the second, and 420 neither.
bool Inside(const QuietHours& hours, int minute) {
    return hours.from < hours.to ? minute >= hours.from && minute < hours.to
                                 : minute >= hours.from || minute < hours.to;
}

} // namespace

bool ParseQuietHours(std::string_view text, std::optional<QuietHours>& hours, std::string& defect) {
    text = Trimmed(text);
    if (SameWord(text, "off") || SameWord(text, "none")) {
        hours.reset();
        return true;
    }
    // The span ends at the first blank, so blanks around the dash are refused.
    const std::size_t space = text.find_first_of(" \t");
    const std::string_view span = text.substr(0, space);
    const std::string_view level =
        space == std::string_view::npos ? std::string_view() : Trimmed(text.substr(space));
    const std::size_t dash = span.find('-');
    QuietHours parsed;
    if (dash == std::string_view::npos || !ParseTime(span.substr(0, dash), parsed.from) ||
        !ParseTime(span.substr(dash + 1), parsed.to)) {
        defect = "has no hours such as 22:00-07:00 first";
        return false;
    }
    // Inside would take equal ends as the whole day. 00:00-24:00 is refused here too, as both ends
    // are 0.
    if (parsed.from == parsed.to) {
        defect = "ends when it begins";
        return false;
    }
    if (SameWord(level, "silent")) {
        parsed.silent = true;
    } else {
        std::string_view number = level;
        // The unit must follow the digits directly: "-20dB" passes, while "-20 dB" leaves a blank
        // that the number check refuses.
        if (number.size() > 2 && SameWord(number.substr(number.size() - 2), "dB")) {
            number.remove_suffix(2);
        }
        double db = 1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), db);
        // The range test is written as a negation so that a NaN, which from_chars can read, fails
        // it.
        if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
            !(db >= QuietestDb && db <= 0)) {
            defect = "has no level after the hours: silent, or dB from -60 to 0 such as -20";
            return false;
        }
        parsed.levelDb = db;
    }
    hours = parsed;
    return true;
}

std::string QuietHoursText(const std::optional<QuietHours>& hours) {
    if (!hours) {
        return "off";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d ", hours->from / 60, hours->from % 60,
                  hours->to / 60, hours->to % 60);
    if (hours->silent) {
        return std::string(text) + "silent";
    }
    char level[16];
    // Written with %g, so -20 stays "-20" without trailing zeros.
    std::snprintf(level, sizeof level, "%g", hours->levelDb);
    return text + std::string(level);
}

MusicLevel LevelAt(const MusicLimits& limits, double runSeconds, int secondOfDay) {
    MusicLevel level;
    if (limits.musicMinutes != 0) {
        // The fade begins when the minutes are up. With a limit of 30 minutes, 1800 s leaves 10
        // and full gain, 1805 s leaves 5 and a gain of 0.5, and from 1810 s the music is still.
        const double left = limits.musicMinutes * 60.0 + TimeLimitFadeSeconds - runSeconds;
        if (left <= 0) {
            return {0.0f, true};
        }
        level.gain = static_cast<float>(std::min(1.0, left / TimeLimitFadeSeconds));
    }
    if (limits.quietHours && Inside(*limits.quietHours, secondOfDay / 60)) {
        if (limits.quietHours->silent) {
            return {0.0f, true};
        }
        // Multiplied, so both limits apply together: -20 dB is 0.1, and halfway through the fade
        // the gain is 0.05.
        level.gain *= static_cast<float>(std::pow(10.0, limits.quietHours->levelDb / 20.0));
    }
    return level;
}

} // namespace k3
