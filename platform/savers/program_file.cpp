// Telling program files apart. A *.SCR of ours is an NE executable (an MZ header whose word at
// 0x3C gives the offset of an "NE" header); since no NE code runs here, its DOS stub area
// (from 0x40 up to the NE header) carries "KZHOST:" and the host path of the program that does
// the work, ended by a NUL, and after it the stored arguments and the hack mark where there are
// any (savers/ne_layout.h). Everything is read from the stub's known length: a field that runs
// past the NE header makes the file unusable, never a read beyond it.
#include "kernel/program_file.h"
#include "kernel/input_file.h"
#include "savers/ne_layout.h"
#include "savers/saver_file.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win16 {
namespace {

using ne_layout::HostMark;
using ne_layout::NeOffsetField;
constexpr std::size_t StubStart = ne_layout::MzHeaderSize;
// The NE offset is a word, so the stub and the "NE" mark lie within this many bytes.
constexpr std::size_t LongestHeader = 0x10000 + 2;

std::vector<unsigned char> ReadHead(const std::string& hostPath) {
    std::vector<unsigned char> bytes(LongestHeader);
    InputFile input = OpenInputFile(hostPath, O_RDONLY);
    if (input.fd < 0) {
        return {}; // nothing there, or a FIFO or a device: no program either way
    }
    ssize_t got = ::pread(input.fd, bytes.data(), bytes.size(), 0);
    ::close(input.fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

bool IsElf(const std::vector<unsigned char>& head) {
    return head.size() >= 4 && std::memcmp(head.data(),
                                           "\x7F"
                                           "ELF",
                                           4) == 0;
}

// A script names its interpreter on its first line; the system's exec runs it with that, so no
// shell of ours ever reads the arguments.
bool IsScript(const std::vector<unsigned char>& head) {
    return head.size() >= 3 && head[0] == '#' && head[1] == '!';
}

bool IsRunnable(const std::string& hostPath) {
    struct stat info;
    if (::stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(hostPath.c_str(), X_OK) != 0) {
        return false;
    }
    std::vector<unsigned char> head = ReadHead(hostPath);
    return IsElf(head) || IsScript(head);
}

using Stub = std::vector<unsigned char>::const_iterator;

// The NUL-ended text at `at`, moving `at` past its NUL; nullopt when no NUL comes before `end`.
std::optional<std::string> TextUntilNul(Stub& at, Stub end) {
    Stub nul = std::find(at, end, 0);
    if (nul == end) {
        return std::nullopt;
    }
    std::string text(at, nul);
    at = nul + 1;
    return text;
}

bool StartsWith(Stub at, Stub end, const char* mark, std::size_t length) {
    return static_cast<std::size_t>(end - at) >= length && std::equal(at, at + length, mark);
}

// The fields after the host path: the stored arguments, the hack mark and our own mark, each
// optional, in that order. False when a field is cut short by the NE header.
bool ReadStoredFields(Stub at, Stub end, ProgramFile& file) {
    constexpr std::size_t ArgumentsMarkSize = sizeof ne_layout::ArgumentsMark - 1;
    constexpr std::size_t HackMarkSize = sizeof ne_layout::HackMark - 1;
    if (StartsWith(at, end, ne_layout::ArgumentsMark, ArgumentsMarkSize)) {
        at += ArgumentsMarkSize;
        if (end - at < 3 || at[0] > static_cast<unsigned char>(CallerArguments::Dropped)) {
            return false;
        }
        file.callerArguments = static_cast<CallerArguments>(at[0]);
        std::size_t count = at[1] | (at[2] << 8);
        at += 3;
        for (std::size_t i = 0; i < count; ++i) {
            std::optional<std::string> argument = TextUntilNul(at, end);
            if (!argument) {
                return false;
            }
            file.arguments.push_back(std::move(*argument));
        }
    }
    if (StartsWith(at, end, ne_layout::HackMark, HackMarkSize)) {
        at += HackMarkSize;
        std::optional<std::string> name = TextUntilNul(at, end);
        if (!name || name->empty()) {
            return false;
        }
        file.hackName = std::move(*name);
    }
    constexpr std::size_t OwnMarkSize = sizeof ne_layout::OwnMark - 1;
    if (StartsWith(at, end, ne_layout::OwnMark, OwnMarkSize)) {
        at += OwnMarkSize;
        std::optional<std::string> program = TextUntilNul(at, end);
        if (!program || program->empty()) {
            return false;
        }
        file.ownProgram = std::move(*program);
    }
    return true;
}

// The host program named in an NE file's stub, with what follows it, or nullopt when the file is
// no NE file, names none, or carries a field cut short.
std::optional<ProgramFile> HostOfNeFile(const std::vector<unsigned char>& head) {
    if (head.size() < StubStart || head[0] != 'M' || head[1] != 'Z') {
        return std::nullopt;
    }
    std::size_t neAt = head[NeOffsetField] | (head[NeOffsetField + 1] << 8);
    if (neAt < StubStart || neAt + 2 > head.size() || head[neAt] != 'N' || head[neAt + 1] != 'E') {
        return std::nullopt;
    }
    auto stubBegin = head.begin() + StubStart;
    auto stubEnd = head.begin() + static_cast<std::ptrdiff_t>(neAt);
    auto mark = std::search(stubBegin, stubEnd, HostMark, HostMark + sizeof HostMark - 1);
    if (mark == stubEnd) {
        return std::nullopt;
    }
    Stub at = mark + sizeof HostMark - 1;
    std::optional<std::string> path = TextUntilNul(at, stubEnd);
    if (!path || path->empty()) {
        return std::nullopt; // no end inside the stub: the path cannot be trusted
    }
    ProgramFile file;
    file.kind = ProgramKind::HostedSaver;
    file.runner = std::move(*path);
    if (!ReadStoredFields(at, stubEnd, file)) {
        return std::nullopt;
    }
    return file;
}

} // namespace

std::optional<std::string> MissingInterpreter(const std::string& hostPath) {
    std::vector<unsigned char> head = ReadHead(hostPath);
    if (std::optional<ProgramFile> saver = HostOfNeFile(head)) {
        if (saver->runner[0] != '/') {
            saver->runner = hostPath.substr(0, hostPath.rfind('/') + 1) + saver->runner;
        }
        head = ReadHead(saver->runner);
    }
    if (!IsScript(head)) {
        return std::nullopt;
    }
    // "#!", blanks, then the interpreter's path up to a blank or the line's end, as exec reads it.
    auto at = head.begin() + 2;
    const auto lineEnd = std::find(at, head.end(), '\n');
    while (at != lineEnd && (*at == ' ' || *at == '\t')) {
        ++at;
    }
    auto end = at;
    while (end != lineEnd && *end != ' ' && *end != '\t' && *end != '\r' && *end != 0) {
        ++end;
    }
    const std::string interpreter(at, end);
    struct stat info {};
    if (!interpreter.empty() && ::stat(interpreter.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(interpreter.c_str(), X_OK) == 0) {
        return std::nullopt;
    }
    return interpreter.empty() ? std::string("(none)") : interpreter;
}

std::optional<ProgramFile> ReadSaverFileFields(const std::string& hostPath) {
    return HostOfNeFile(ReadHead(hostPath));
}

ProgramFile IdentifyProgram(const std::string& hostPath) {
    std::vector<unsigned char> head = ReadHead(hostPath);
    if (IsElf(head) || IsScript(head)) {
        ProgramFile file;
        if (IsRunnable(hostPath)) {
            file.kind = ProgramKind::HostExecutable;
            file.runner = hostPath;
        }
        return file;
    }
    std::optional<ProgramFile> file = HostOfNeFile(head);
    if (!file) {
        return {};
    }
    if (file->runner[0] != '/') { // a relative host path starts beside the saver file
        file->runner = hostPath.substr(0, hostPath.rfind('/') + 1) + file->runner;
    }
    if (!IsRunnable(file->runner)) {
        return {};
    }
    return *file;
}

namespace {

std::string BaseName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

bool RunsKadenzoSaver(const ProgramFile& file) {
    return file.kind == ProgramKind::HostedSaver &&
           (file.ownProgram == "kadenzo-saver" ||
            (file.ownProgram.empty() && BaseName(file.runner) == "kadenzo-saver"));
}

SaverRole RoleOfSaverFile(const std::string& hostPath) {
    ProgramFile file = IdentifyProgram(hostPath);
    if (file.kind == ProgramKind::Unusable) {
        return SaverRole::Unusable;
    }
    // A file made for a hack, one that drops the caller's /s, and our own companions (by their
    // mark, or by their program in a file an older release wrote) draw in a window they are
    // given; everything else takes /s as a Windows saver does.
    std::string program = file.ownProgram.empty() ? BaseName(file.runner) : file.ownProgram;
    bool companion = !file.hackName.empty() || file.callerArguments == CallerArguments::Dropped ||
                     (file.kind == ProgramKind::HostedSaver &&
                      (program == "kadenzo-companion" || program == "kadenzo-notes"));
    return companion ? SaverRole::Companion : SaverRole::Saver;
}

} // namespace win16
