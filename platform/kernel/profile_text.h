// A private-profile file as a list of its lines, kept byte for byte so that a write changes only
// the line it means and every other line, comment and line ending stays as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win16 {

struct ProfileLine {
    enum class Kind { Other, Section, Key };
    std::string text;   // the line without its ending
    std::string ending; // "\r\n", "\n", "\r", or "" for a last line without one
    Kind kind = Kind::Other;
    std::string name;  // section or key name, blanks around it dropped
    std::string value; // key value, blanks around it dropped, quotes kept
};

struct ProfileText {
    std::vector<ProfileLine> lines;
    std::string newline = "\r\n"; // the ending of the file's first line, for lines we add
};

ProfileText ParseProfile(std::string_view bytes);
std::string JoinProfile(const ProfileText& profile);

// Names compare without regard to case. Nullopt when absent; the first one counts.
std::optional<std::size_t> FindSection(const ProfileText& profile, std::string_view section);
std::optional<std::size_t> FindKey(const ProfileText& profile, std::size_t sectionLine,
                                   std::string_view key);
std::vector<std::string> SectionNames(const ProfileText& profile);
std::vector<std::string> KeyNames(const ProfileText& profile, std::size_t sectionLine);

// A key's value as GetPrivateProfileString returns it: a pair of matching quotes dropped.
std::string ReadValue(const ProfileLine& keyLine);

// The edits of WritePrivateProfileString; each returns whether it changed anything.
[[nodiscard]] bool SetKey(ProfileText& profile, std::string_view section, std::string_view key,
                          std::string_view value);
[[nodiscard]] bool DeleteKey(ProfileText& profile, std::string_view section, std::string_view key);
[[nodiscard]] bool DeleteSection(ProfileText& profile, std::string_view section);

std::string_view TrimBlanks(std::string_view text);

} // namespace win16
