// How loud the music may be at a moment of a saver run. A saver runs when nobody is there, often
// all night: the user may give the music a time limit (K3.INI's MusicMinutes: it fades out after
// that many minutes of one run, and the picture goes on) and quiet hours (QuietHours: between
// two times of the day it plays quieter by a set amount, or not at all). The rule is here, apart
// from the clocks and the outputs, so that tests can play a night through in a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace k3 {

struct QuietHours {
    int from = 0; // minute of the day when they begin, 0 to 1439
    int to = 0;   // minute of the day when they end; before `from` they run past midnight
    bool silent = false;
    double levelDb = 0; // how much quieter, from -60 to 0, when not silent
};

// "HH:MM-HH:MM LEVEL", LEVEL a number of dB from -60 to 0 ("-20", "-20dB") or "silent";
// "off" or "none" for no quiet hours. False, with the defect in `defect`, for anything else.
[[nodiscard]] bool ParseQuietHours(std::string_view text, std::optional<QuietHours>& hours,
                                   std::string& defect);
std::string QuietHoursText(const std::optional<QuietHours>& hours);

struct MusicLimits {
    unsigned musicMinutes = 0; // 0: no time limit
    std::optional<QuietHours> quietHours;
};

// The time limit fades the music out over this long, so it ends as a song's last chord does.
constexpr double TimeLimitFadeSeconds = 10;

struct MusicLevel {
    float gain = 1.0f; // on the music, from 0 to 1
    // Nothing will be heard for a while: a live output may stop its stream meanwhile.
    bool still = false;
};

// The level `runSeconds` into a saver run, at `secondOfDay` (0 to 86399) of local time.
MusicLevel LevelAt(const MusicLimits& limits, double runSeconds, int secondOfDay);

} // namespace k3
