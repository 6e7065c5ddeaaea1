// Telling program files apart. A *.SCR of ours is an NE executable (an MZ header whose word at
// 0x3C gives the offset of an "NE" header); since no NE code runs here, its DOS stub area
// (from 0x40 up to the NE header) carries "KZHOST:" and the host path of the program that does
// the work, ended by a NUL.
#include "kernel/program_file.h"
#include "kernel/input_file.h"
#include "kernel/ne_layout.h"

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

bool IsRunnableElf(const std::string& hostPath) {
    struct stat info;
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(hostPath.c_str(), X_OK) == 0 && IsElf(ReadHead(hostPath));
}

// The host program named in an NE file's stub, or nullopt when the file is no NE file or
// names none.
std::optional<std::string> HostOfNeFile(const std::vector<unsigned char>& head) {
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
    auto path = mark + sizeof HostMark - 1;
    auto nul = std::find(path, stubEnd, 0);
    if (nul == stubEnd || nul == path) {
        return std::nullopt; // no end inside the stub: the path cannot be trusted
    }
    return std::string(path, nul);
}

} // namespace

ProgramFile IdentifyProgram(const std::string& hostPath) {
    std::vector<unsigned char> head = ReadHead(hostPath);
    if (IsElf(head)) {
        return IsRunnableElf(hostPath) ? ProgramFile{ProgramKind::HostExecutable, hostPath}
                                       : ProgramFile{};
    }
    std::optional<std::string> host = HostOfNeFile(head);
    if (!host) {
        return {};
    }
    if ((*host)[0] != '/') { // a relative host path starts beside the saver file
        *host = hostPath.substr(0, hostPath.rfind('/') + 1) + *host;
    }
    if (!IsRunnableElf(*host)) {
        return {};
    }
    return {ProgramKind::HostedSaver, *host};
}

} // namespace win16
