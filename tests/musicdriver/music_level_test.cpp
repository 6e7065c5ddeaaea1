// The music's time limit and quiet hours through a night, as tables.
#include "music_level.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Gives seconds since midnight, the unit the last argument of LevelAt is in: At(22, 1) is (22 * 60
// + 1) * 60 = 79260.
constexpr int At(int hours, int minutes) {
    return (hours * 60 + minutes) * 60;
}

} // namespace

TEST(QuietHours, ReadTheirHoursAndLevelAndNameWhatIsWrong) {
    const struct {
        const char* text;
        const char* defect; // empty: read, and written back as `back`
        // The normal form: two-digit hours, 24:00 as 00:00, no "dB" and single spaces. Rows with a
        // defect leave it empty, as it is not compared for them.
        const char* back;
    } rows[] = {
        {"22:00-07:00 -20", "", "22:00-07:00 -20"},
        {"  22:00-07:00   -20dB ", "", "22:00-07:00 -20"},
        {"1:30-5:00 silent", "", "01:30-05:00 silent"},
        {"12:00-24:00 SILENT", "", "12:00-00:00 silent"},
        {"08:00-09:00 -60", "", "08:00-09:00 -60"},
        {"08:00-09:00 0", "", "08:00-09:00 0"},
        {"off", "", "off"},
        {"None", "", "off"},
        {"22:00 -20", "has no hours such as 22:00-07:00 first", ""},
        {"22-07 -20", "has no hours such as 22:00-07:00 first", ""},
        {"24:30-07:00 -20", "has no hours such as 22:00-07:00 first", ""},
        {"22:60-07:00 -20", "has no hours such as 22:00-07:00 first", ""},
        {"22:00-7:0 -20", "has no hours such as 22:00-07:00 first", ""},
        {"07:00-07:00 -20", "ends when it begins", ""},
        {"22:00-07:00", "has no level after the hours: silent, or dB from -60 to 0 such as -20",
         ""},
        {"22:00-07:00 -61", "has no level after the hours: silent, or dB from -60 to 0 such as -20",
         ""},
        {"22:00-07:00 +3", "has no level after the hours: silent, or dB from -60 to 0 such as -20",
         ""},
        {"22:00-07:00 quiet",
         "has no level after the hours: silent, or dB from -60 to 0 such as -20", ""},
    };
    for (const auto& row : rows) {
        // Starts from a value that no row's text gives, minute 1 to minute 2 and silent, so that a
        // refused text that still changed the hours would show up below.
        std::optional<k3::QuietHours> hours = k3::QuietHours{1, 2, true, 0}; // overwritten or kept
        std::string defect;
        const bool read = k3::ParseQuietHours(row.text, hours, defect);
        EXPECT_EQ(read, *row.defect == '\0') << row.text;
        // The string is new for each row, so for a text that reads well this also checks that no
        // defect was reported.
        EXPECT_EQ(defect, row.defect) << row.text;
        if (read) {
            EXPECT_EQ(k3::QuietHoursText(hours), row.back) << row.text;
        } else {
            EXPECT_EQ(k3::QuietHoursText(hours), "00:01-00:02 silent") << "kept: " << row.text;
        }
    }
}

// A night with both: MusicMinutes=60 from 21:30, quiet from 22:00 to 07:00 at -20 dB.
TEST(MusicLevel, FollowsTheTimeLimitAndTheQuietHours) {
    std::optional<k3::QuietHours> quiet;
    std::string defect;
    // Asserted rather than expected, since the limits below copy the parsed hours and the whole
    // table rests on them.
    ASSERT_TRUE(k3::ParseQuietHours("22:00-07:00 -20", quiet, defect));
    const k3::MusicLimits both{60, quiet};
    const k3::MusicLimits limitOnly{1, std::nullopt};
    const k3::MusicLimits none{};
    std::optional<k3::QuietHours> silentHours;
    ASSERT_TRUE(k3::ParseQuietHours("23:00-01:00 silent", silentHours, defect));
    // Zero minutes sets no time limit: the row at 01:00 expects full gain after 60 seconds of
    // music.
    const k3::MusicLimits silentOnly{0, silentHours};
    // -20 dB as a factor on the amplitude: 10^(-20/20) = 0.1.
    const float tenth = std::pow(10.0f, -20.0f / 20);
    const struct {
        const char* what;
        const k3::MusicLimits& limits;
        // The time limit goes by how long the music has run, the quiet hours by the time of day,
        // so each row sets the two independently.
        double runSeconds;
        int secondOfDay;
        // Fade and quiet level multiply: 3605 s is 5 s into the 10 s fade that follows 60 minutes,
        // so 0.5 * 0.1 = 0.05.
        float gain;
        // True only where the gain has reached zero; a fade half way is not still yet.
        bool still;
    } rows[] = {
        {"no limits, at any time", none, 1e6, At(3, 0), 1.0f, false},
        {"before the quiet hours", both, 60, At(21, 31), 1.0f, false},
        {"in the quiet hours", both, 31 * 60, At(22, 1), tenth, false},
        {"the fade, half way, in the quiet hours", both, 3605, At(22, 30), tenth / 2, false},
        {"after the time limit", both, 3610, At(22, 31), 0.0f, true},
        {"a one-minute limit: full until 60 s", limitOnly, 60, At(12, 0), 1.0f, false},
        {"a one-minute limit: fading at 65 s", limitOnly, 65, At(12, 0), 0.5f, false},
        {"a one-minute limit: silent from 70 s", limitOnly, 70, At(12, 0), 0.0f, true},
        {"the quiet hours' last minute", both, 60, At(6, 59), tenth, false},
        {"the quiet hours over", both, 60, At(7, 0), 1.0f, false},
        {"silent hours before midnight", silentOnly, 60, At(23, 30), 0.0f, true},
        {"silent hours past midnight", silentOnly, 60, At(0, 30), 0.0f, true},
        {"silent hours over", silentOnly, 60, At(1, 0), 1.0f, false},
    };
    for (const auto& row : rows) {
        const k3::MusicLevel level = k3::LevelAt(row.limits, row.runSeconds, row.secondOfDay);
        // The gain comes from float powers and divisions, hence a tolerance; the flag must match
        // exactly.
        EXPECT_NEAR(level.gain, row.gain, 1e-6) << row.what;
        EXPECT_EQ(level.still, row.still) << row.what;
    }
}
