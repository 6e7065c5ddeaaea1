// An XScreenSaver hack's settings file (/usr/share/xscreensaver/config/NAME.xml): the little of
// it that a companion needs, which program it is (<screensaver name="galaxy">), what it is
// called (_label="Galaxy"), and the arguments it always runs with (<command arg="--root"/>).
// The file comes from outside, so the reader takes a known length, reads only tags and their
// attributes, and names the first defect it meets; junk gets a defect, never a crash.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace win16 {

constexpr std::size_t LongestHackSettings = 256 * 1024; // the largest we know is under 20 KB
constexpr std::size_t LongestHackLabel = 78; // "SCRNSAVE : " and it fit setup's 89 characters
constexpr std::size_t LongestHackName = 64;

enum class HackSettingsDefect {
    None,
    TooLong,              // more than LongestHackSettings bytes
    NulByte,              // a NUL: no text file
    UnendedMarkup,        // a tag, comment or declaration with no end
    BadTag,               // "<" not followed by a tag name
    BadAttribute,         // an attribute without "=" or quotes, or a duplicate
    BadEntity,            // an "&" that is no known entity or character reference
    NoScreensaverElement, // no <screensaver> tag
    NoName,               // <screensaver> without name=
    BadName,              // a name that is no plain file name of letters, digits, "-", "_"
    NoLabel,              // <screensaver> without _label=, or an empty one
    LabelTooLong,         // longer than LongestHackLabel
    BadLabel,             // a control character in the label
    BadArgument,          // a control character in a command argument
};

// A sentence naming the defect, for the scan's report.
const char* HackSettingsDefectText(HackSettingsDefect defect);

struct HackSettings {
    std::string name;                   // the program's file name in the hack folder
    std::string label;                  // UTF-8
    std::vector<std::string> arguments; // every <command arg=...>, split at blanks, in order
};

struct HackSettingsResult {
    HackSettingsDefect defect = HackSettingsDefect::None;
    std::size_t offset = 0; // where the defect was met
    HackSettings settings;  // filled only when defect is None
};

HackSettingsResult ReadHackSettings(std::span<const uint8_t> text);

} // namespace win16
