// Reading and editing the lines of a private-profile file. Any bytes are accepted: a line is
// whatever lies between CR, LF or CRLF, and a line that is neither a section nor a key is kept
// as it stands and otherwise ignored.
#include "kernel/profile_text.h"

#include <strings.h>

namespace win16 {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void Classify(ProfileLine& line) {
    std::string_view text = TrimBlanks(line.text);
    if (text.empty() || text[0] == ';') {
        return; // blank line or comment
    }
    if (text[0] == '[') {
        std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = ProfileLine::Kind::Section;
            line.name = TrimBlanks(text.substr(1, close - 1));
        }
        return;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return; // a line without '=' names no key
    }
    std::string_view name = TrimBlanks(text.substr(0, equals));
    if (name.empty()) {
        return;
    }
    line.kind = ProfileLine::Kind::Key;
    line.name = name;
    line.value = TrimBlanks(text.substr(equals + 1));
}

std::size_t SectionEnd(const ProfileText& profile, std::size_t sectionLine) {
    std::size_t end = sectionLine + 1;
    while (end < profile.lines.size() && profile.lines[end].kind != ProfileLine::Kind::Section) {
        ++end;
    }
    return end;
}

// A line that ends in a lone CR, followed by a blank line that ends in an LF, would read back as
// one line ending in CRLF, and the blank line would be gone.
bool WouldJoin(const std::string& ending, const ProfileLine& next) {
    return ending == "\r" && next.text.empty() && next.ending == "\n";
}

// Where an edit takes a line out from between the two, no byte choice of ours can keep them apart
// but one: the blank line gains a CR before its LF. Its own LF stays, so a blank line after it
// keeps its place too, and the file keeps every one of its lines.
void KeepApart(ProfileText& profile, std::size_t at) {
    if (at == 0 || at >= profile.lines.size()) {
        return;
    }
    ProfileLine& line = profile.lines[at];
    if (WouldJoin(profile.lines[at - 1].ending, line)) {
        line.ending = "\r\n";
    }
}

ProfileLine MakeLine(std::string text, const std::string& ending) {
    ProfileLine line;
    line.text = std::move(text);
    line.ending = ending;
    Classify(line);
    return line;
}

} // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

ProfileText ParseProfile(std::string_view bytes) {
    ProfileText profile;
    bool firstEnding = true;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        ProfileLine line;
        if (end == std::string_view::npos) {
            line.text = bytes.substr(start);
            start = bytes.size();
        } else {
            line.text = bytes.substr(start, end - start);
            std::size_t endingLength = bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
            line.ending = bytes.substr(end, endingLength);
            start = end + endingLength;
            if (firstEnding) {
                profile.newline = line.ending;
            }
            firstEnding = false;
        }
        Classify(line);
        profile.lines.push_back(std::move(line));
    }
    return profile;
}

std::string JoinProfile(const ProfileText& profile) {
    std::string bytes;
    for (const ProfileLine& line : profile.lines) {
        bytes += line.text + line.ending;
    }
    return bytes;
}

std::optional<std::size_t> FindSection(const ProfileText& profile, std::string_view section) {
    for (std::size_t i = 0; i < profile.lines.size(); ++i) {
        if (profile.lines[i].kind == ProfileLine::Kind::Section &&
            SameName(profile.lines[i].name, section)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const ProfileText& profile, std::size_t sectionLine,
                                   std::string_view key) {
    std::size_t end = SectionEnd(profile, sectionLine);
    for (std::size_t i = sectionLine + 1; i < end; ++i) {
        if (profile.lines[i].kind == ProfileLine::Kind::Key &&
            SameName(profile.lines[i].name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<std::string> SectionNames(const ProfileText& profile) {
    std::vector<std::string> names;
    for (const ProfileLine& line : profile.lines) {
        if (line.kind == ProfileLine::Kind::Section) {
            names.push_back(line.name);
        }
    }
    return names;
}

std::vector<std::string> KeyNames(const ProfileText& profile, std::size_t sectionLine) {
    std::vector<std::string> names;
    std::size_t end = SectionEnd(profile, sectionLine);
    for (std::size_t i = sectionLine + 1; i < end; ++i) {
        if (profile.lines[i].kind == ProfileLine::Kind::Key) {
            names.push_back(profile.lines[i].name);
        }
    }
    return names;
}

std::string ReadValue(const ProfileLine& keyLine) {
    const std::string& value = keyLine.value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool SetKey(ProfileText& profile, std::string_view section, std::string_view key,
            std::string_view value) {
    std::optional<std::size_t> sectionLine = FindSection(profile, section);
    if (sectionLine) {
        if (std::optional<std::size_t> keyLine = FindKey(profile, *sectionLine, key)) {
            ProfileLine& line = profile.lines[*keyLine];
            std::string text = line.name + "=" + std::string(value);
            if (line.text == text) {
                return false;
            }
            line = MakeLine(std::move(text), line.ending); // the file's spelling of the key stays
            return true;
        }
        // A new key goes after the section's last line that is not blank.
        std::size_t at = *sectionLine + 1;
        for (std::size_t i = at; i < SectionEnd(profile, *sectionLine); ++i) {
            if (!TrimBlanks(profile.lines[i].text).empty()) {
                at = i + 1;
            }
        }
        if (profile.lines[at - 1].ending.empty()) {
            profile.lines[at - 1].ending = profile.newline;
        }
        // The new line's ending is ours to choose: the file's own, unless that is a lone CR
        // that would join the blank line after it; then a CRLF, and every other byte stays.
        std::string ending = profile.newline;
        if (at < profile.lines.size() && WouldJoin(ending, profile.lines[at])) {
            ending = "\r\n";
        }
        profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(at),
                             MakeLine(std::string(key) + "=" + std::string(value), ending));
        return true;
    }
    if (!profile.lines.empty()) {
        if (profile.lines.back().ending.empty()) {
            profile.lines.back().ending = profile.newline;
        }
        if (!TrimBlanks(profile.lines.back().text).empty()) {
            profile.lines.push_back(MakeLine("", profile.newline));
            KeepApart(profile, profile.lines.size() - 1);
        }
    }
    profile.lines.push_back(MakeLine("[" + std::string(section) + "]", profile.newline));
    profile.lines.push_back(MakeLine(std::string(key) + "=" + std::string(value), profile.newline));
    return true;
}

bool DeleteKey(ProfileText& profile, std::string_view section, std::string_view key) {
    std::optional<std::size_t> sectionLine = FindSection(profile, section);
    if (!sectionLine) {
        return false;
    }
    std::optional<std::size_t> keyLine = FindKey(profile, *sectionLine, key);
    if (!keyLine) {
        return false;
    }
    profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(*keyLine));
    KeepApart(profile, *keyLine);
    return true;
}

bool DeleteSection(ProfileText& profile, std::string_view section) {
    std::optional<std::size_t> sectionLine = FindSection(profile, section);
    if (!sectionLine) {
        return false;
    }
    std::size_t end = SectionEnd(profile, *sectionLine);
    profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(*sectionLine),
                        profile.lines.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

} // namespace win16
