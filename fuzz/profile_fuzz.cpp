// The private-profile calls on hostile files: the input is a profile file and one edit of it
// (set a key, delete a key or delete a section, with names and a value of the input's choosing).
// The reads must stay inside their buffers and end them properly; a write must change only what
// it means: every other line of the file stays byte for byte, its ending included (but for the
// one CR that a deleted line between a lone CR and a blank line leaves, see Explains), and a
// refused write leaves the file exactly as it was. A value that was set reads back as written.
#include "fixtures/temp_root.h"
#include "same_ignoring_case.h"
#include "win16.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* ProfileName = "FUZZ.INI"; // a bare name: in C:\WINDOWS
constexpr std::size_t Guard = 16; // bytes after each buffer that must stay as they were
constexpr char Sentinel = '\x5A';

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "profile fuzz: %s\n", what);
    std::abort();
}

TempRoot& Root() {
    static std::unique_ptr<TempRoot> root = std::make_unique<TempRoot>();
    return *root;
}

// A line as the file holds it; the splitting is done here independently of the layer's own.
struct Line {
    std::string text;
    std::string ending;
    bool operator==(const Line& other) const = default;
};

std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.push_back({std::string(bytes.substr(at)), ""});
            break;
        }
        std::size_t endingLength = bytes.substr(end, 2) == "\r\n" ? 2 : 1;
        lines.push_back({std::string(bytes.substr(at, end - at)),
                         std::string(bytes.substr(end, endingLength))});
        at = end + endingLength;
    }
    return lines;
}

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The name of a section line, or nullopt for a line that is none.
std::optional<std::string_view> SectionOf(const Line& line) {
    std::string_view text = Trim(line.text);
    if (text.empty() || text[0] != '[') {
        return std::nullopt;
    }
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(text.substr(1, close - 1));
}

std::optional<std::string_view> KeyOf(const Line& line) {
    std::string_view text = Trim(line.text);
    if (text.empty() || text[0] == ';' || text[0] == '[') {
        return std::nullopt;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || Trim(text.substr(0, equals)).empty()) {
        return std::nullopt;
    }
    return Trim(text.substr(0, equals));
}

std::string ReadBack(const char* section, const char* key) {
    std::vector<char> buffer(4096 + Guard, Sentinel);
    int n = GetPrivateProfileString(section, key, "", buffer.data(), 4096, ProfileName);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Reads through a buffer of `size` bytes followed by a guard, and checks what was written.
void CheckedRead(const char* section, const char* key, int size, bool list) {
    std::vector<char> buffer(static_cast<std::size_t>(size) + Guard, Sentinel);
    int n = GetPrivateProfileString(section, key, "default  ", buffer.data(), size, ProfileName);
    for (std::size_t i = static_cast<std::size_t>(size); i < buffer.size(); ++i) {
        if (buffer[i] != Sentinel) {
            Fail("a read wrote past the end of its buffer");
        }
    }
    if (n < 0 || n > size - 1) {
        Fail("a read returned a count beyond its buffer");
    }
    if (buffer[static_cast<std::size_t>(n)] != '\0') {
        Fail("a read did not end its result with a NUL");
    }
    if (!list && std::strlen(buffer.data()) != static_cast<std::size_t>(n)) {
        Fail("a value's count is not its length");
    }
    // A list ends with two NULs: the last name's and one more, or two at the end of a cut list.
    const std::size_t end = static_cast<std::size_t>(n);
    if (list && n > 0 && buffer[end - 1] != '\0' &&
        (end + 1 >= static_cast<std::size_t>(size) || buffer[end + 1] != '\0')) {
        Fail("a name list does not end with two NULs");
    }
}

enum class Edit { SetKey, DeleteKey, DeleteSection, ReadOnly };

struct EditNames {
    Edit edit;
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// Whether taking `gone` out of the file at line `at` and putting `added` there is the edit: a
// key line changed in place; a key line added, with its section and a blank line before it when
// the section is new; a key line taken out; a section taken out up to the next section. A last
// line without an ending may gain one.
bool Explains(const EditNames& names, std::vector<Line> gone, std::vector<Line> added,
              const std::vector<Line>& old, std::size_t at) {
    const std::size_t next = at + gone.size(); // the old line after what went
    if (!gone.empty() && !added.empty() && gone[0].ending.empty() && !added[0].ending.empty() &&
        gone[0].text == added[0].text) {
        gone.erase(gone.begin());
        added.erase(added.begin());
    }
    auto isKeyLine = [&](const Line& line) {
        std::optional<std::string_view> name = KeyOf(line);
        return name && SameIgnoringCase(*name, names.key);
    };
    const std::string wanted = "=" + std::string(names.value);
    auto isNewKeyLine = [&](const Line& line) {
        return isKeyLine(line) && line.text.ends_with(wanted);
    };
    switch (names.edit) {
    case Edit::SetKey:
        if (gone.size() == 1) {
            return added.size() == 1 && isKeyLine(gone[0]) && isNewKeyLine(added[0]) &&
                   added[0].ending == gone[0].ending;
        }
        if (!gone.empty() || added.empty() || added.size() > 3 || !isNewKeyLine(added.back()) ||
            added.back().ending.empty()) {
            return false;
        }
        for (std::size_t i = 0; i + 1 < added.size(); ++i) {
            std::optional<std::string_view> section = SectionOf(added[i]);
            bool header = section && SameIgnoringCase(*section, names.section) &&
                          added[i].text == "[" + std::string(*section) + "]";
            if (!added[i].text.empty() && !header) {
                return false;
            }
        }
        return true;
    case Edit::DeleteKey:
        if (gone.size() == 2) {
            // The key line went from between a lone CR and a blank line that ends in an LF,
            // which would join into one CRLF: the blank line has gained a CR before its LF.
            return at > 0 && old[at - 1].ending == "\r" && isKeyLine(gone[0]) &&
                   gone[1] == Line{"", "\n"} && added.size() == 1 && added[0] == Line{"", "\r\n"};
        }
        return added.empty() && gone.size() == 1 && isKeyLine(gone[0]);
    case Edit::DeleteSection: {
        if (!added.empty() || gone.empty()) {
            return false;
        }
        std::optional<std::string_view> first = SectionOf(gone[0]);
        if (!first || !SameIgnoringCase(*first, names.section)) {
            return false;
        }
        for (std::size_t i = 1; i < gone.size(); ++i) {
            if (SectionOf(gone[i])) {
                return false;
            }
        }
        return next == old.size() || SectionOf(old[next]).has_value();
    }
    case Edit::ReadOnly:
        break;
    }
    return false;
}

// What WritePrivateProfileString returns TRUE for must be one edit: every other line of the
// file stays byte for byte. Lines that repeat make more than one alignment of the old file with
// the new one possible, so each is tried.
void CheckEdit(const EditNames& names, const std::string& before, const std::string& after) {
    const std::vector<Line> old = SplitLines(before);
    const std::vector<Line> now = SplitLines(after);
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0; // the longest common ending, however it overlaps the prefix
    while (suffix < old.size() && suffix < now.size() &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix]) {
        ++suffix;
    }
    const long grown = static_cast<long>(now.size()) - static_cast<long>(old.size());
    std::vector<std::size_t> goneCounts;
    if (names.edit == Edit::SetKey) {
        goneCounts = {0, 1};
    } else if (names.edit == Edit::DeleteKey) {
        goneCounts = {1, 2};
    } else if (grown <= 0) {
        goneCounts = {static_cast<std::size_t>(-grown)};
    }
    for (std::size_t goneCount : goneCounts) {
        const long addedCount = static_cast<long>(goneCount) + grown;
        if (addedCount < 0) {
            continue;
        }
        for (std::size_t at = 0; at <= prefix && at + goneCount <= old.size(); ++at) {
            if (old.size() - at - goneCount > suffix) {
                continue; // what follows the edit would differ
            }
            if (at + static_cast<std::size_t>(addedCount) > now.size()) {
                continue;
            }
            std::vector<Line> gone(old.begin() + static_cast<std::ptrdiff_t>(at),
                                   old.begin() + static_cast<std::ptrdiff_t>(at + goneCount));
            std::vector<Line> added(now.begin() + static_cast<std::ptrdiff_t>(at),
                                    now.begin() + static_cast<std::ptrdiff_t>(at + addedCount));
            if (Explains(names, gone, added, old, at)) {
                return;
            }
        }
    }
    std::fprintf(stderr, "profile fuzz: before:\n");
    for (const Line& line : old) {
        std::fprintf(stderr, "  [%s] + %zu-byte ending\n", line.text.c_str(), line.ending.size());
    }
    std::fprintf(stderr, "profile fuzz: after:\n");
    for (const Line& line : now) {
        std::fprintf(stderr, "  [%s] + %zu-byte ending\n", line.text.c_str(), line.ending.size());
    }
    Fail("a write changed more of the file than its edit");
}

// GetPrivateProfileString drops a pair of matching quotes around a value.
std::string Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return std::string(value.substr(1, value.size() - 2));
    }
    return std::string(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Edit edit = static_cast<Edit>(input.ConsumeIntegralInRange(0, 3));
    const int bufferSize = input.ConsumeIntegralInRange(1, 40);
    const std::string section = input.ConsumeRandomLengthString(24);
    const std::string key = input.ConsumeRandomLengthString(24);
    const std::string value = input.ConsumeRandomLengthString(48);
    const std::string before = input.ConsumeRemainingBytesAsString();

    TempRoot& root = Root();
    const std::string path = root.HostPath("C:\\WINDOWS\\FUZZ.INI");
    root.WriteText("C:\\WINDOWS\\FUZZ.INI", before);

    CheckedRead(nullptr, nullptr, bufferSize, true);
    CheckedRead(section.c_str(), nullptr, bufferSize, true);
    CheckedRead(section.c_str(), key.c_str(), bufferSize, false);

    BOOL written = TRUE;
    switch (edit) {
    case Edit::SetKey:
        written =
            WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), ProfileName);
        break;
    case Edit::DeleteKey:
        written = WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, ProfileName);
        break;
    case Edit::DeleteSection:
        written = WritePrivateProfileString(section.c_str(), nullptr, nullptr, ProfileName);
        break;
    case Edit::ReadOnly:
        break;
    }
    const std::string after = root.ReadText("C:\\WINDOWS\\FUZZ.INI");
    if (!written && after != before) {
        Fail("a refused write changed the file");
    }
    if (written && after != before) {
        CheckEdit({edit, Trim(section.c_str()), Trim(key.c_str()), Trim(value.c_str())}, before,
                  after);
    }
    if (written && edit == Edit::SetKey &&
        ReadBack(section.c_str(), key.c_str()) != Unquoted(Trim(value.c_str()))) {
        Fail("a key that was set does not read back as written");
    }

    // The writer's temporary file never stays behind.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path(), error)) {
        if (entry.is_regular_file() && entry.path().filename() != "FUZZ.INI") {
            Fail("a write left a file behind");
        }
    }
    return 0;
}
