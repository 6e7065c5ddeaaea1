// GetPrivateProfileString and WritePrivateProfileString over profile files on the drive map.
// Nothing is cached: every call reads the file, and every write replaces it whole through the
// layer's output writer (a temporary file and a rename), so a crash leaves either the old file
// or the new one.
#include "kernel/host.h"
#include "kernel/input_file.h"
#include "kernel/kernel.h"
#include "kernel/output_file.h"
#include "kernel/profile_text.h"
#include "kernel/root.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16 {
namespace {

// Far beyond the 64 KB a Windows 3.1 profile could hold; a bigger file is refused unread.
constexpr off_t MaxProfileBytes = 16 << 20;

// A bare file name lives in the Windows directory; any other is a DOS path.
std::optional<std::string> ProfileHostPath(const char* fileName) {
    if (!fileName || !*fileName) {
        return std::nullopt;
    }
    if (IsBareName(fileName)) {
        return DosToHostPath((std::string("C:\\WINDOWS\\") + fileName).c_str());
    }
    return DosToHostPath(fileName);
}

enum class ReadResult { Read, Missing, Failed };

// On Failed, why says what is wrong, in the system's words where it has any.
ReadResult ReadWholeFile(const std::string& hostPath, std::string& bytes,
                         std::string* why = nullptr) {
    auto failed = [why](std::string reason) {
        if (why) {
            *why = std::move(reason);
        }
        return ReadResult::Failed;
    };
    InputFile input = OpenInputFile(hostPath, O_RDONLY);
    if (input.fd < 0 && !input.notRegular && input.error == ENOENT) {
        return ReadResult::Missing;
    }
    if (input.fd < 0) {
        return failed(input.notRegular ? "it is not a regular file" : std::strerror(input.error));
    }
    int fd = input.fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size > MaxProfileBytes) {
        std::string reason =
            info.st_size > MaxProfileBytes ? "it is too large for a profile" : std::strerror(errno);
        ::close(fd);
        return failed(reason);
    }
    bytes.assign(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // the file shrank under us: what was read is what there is
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    ::close(fd);
    return ReadResult::Read;
}

// Replaced whole through the layer's one output writer: a link is followed, a read-only file
// or folder is refused, and errno says why when it fails.
bool ReplaceFile(const std::string& hostPath, const std::string& bytes, std::string& error) {
    return WriteWholeFile(hostPath, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                          error);
}

// Why the last write of a profile file failed, for setup to tell the user.
std::string& WriteFailure() {
    static std::string failure;
    return failure;
}

BOOL FailWrite(std::string reason) {
    WriteFailure() = std::move(reason);
    return FALSE;
}

// Copies text cut to size-1 characters and its NUL; the count copied.
int CopyCut(std::string_view text, char* returned, int size) {
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        length = std::min(length, nul);
    }
    std::memcpy(returned, text.data(), length);
    returned[length] = '\0';
    return static_cast<int>(length);
}

// Copies names each ended by a NUL, the list ended by one more. When the list does not fit it
// is cut and ends with two NULs at the end of the buffer, and size-2 is returned.
int CopyNameList(const std::vector<std::string>& names, char* returned, int size) {
    std::size_t room = static_cast<std::size_t>(size);
    std::size_t at = 0;
    for (const std::string& name : names) {
        std::size_t length = std::min(name.size(), std::strlen(name.c_str()));
        if (at + length + 1 > room - 1) {
            if (room < 2) {
                returned[0] = '\0';
                return 0;
            }
            std::size_t fits = at < room - 2 ? room - 2 - at : 0;
            std::memcpy(returned + at, name.data(), fits);
            returned[room - 2] = '\0';
            returned[room - 1] = '\0';
            return static_cast<int>(room - 2);
        }
        std::memcpy(returned + at, name.data(), length);
        at += length;
        returned[at++] = '\0';
    }
    returned[at] = '\0';
    return static_cast<int>(at);
}

// Names and values that would change the shape of the file are refused, not written.
bool IsWritableText(const char* text) {
    return !std::strpbrk(text, "\r\n");
}

} // namespace

std::string ProfileReadProblem(const char* fileName) {
    const std::optional<std::string> host = ProfileHostPath(fileName);
    if (!host) {
        return "does not exist";
    }
    struct stat info {};
    if (::stat(host->c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? "does not exist" : std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a folder";
    }
    if (!S_ISREG(info.st_mode)) {
        return "is no plain file (a FIFO, a socket or a device)";
    }
    const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    ::close(fd);
    return {};
}

std::string ProfileWriteFailure() {
    return WriteFailure();
}
void ClearProfileWriteFailure() {
    WriteFailure().clear();
}

} // namespace win16

extern "C" {

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* returned, int size, const char* fileName) {
    using namespace win16;
    if (!returned || size <= 0) {
        return 0;
    }
    std::string bytes;
    ProfileText profile;
    if (std::optional<std::string> host = ProfileHostPath(fileName);
        host && ReadWholeFile(*host, bytes) == ReadResult::Read) {
        profile = ParseProfile(bytes);
    }
    if (!section) {
        return CopyNameList(SectionNames(profile), returned, size);
    }
    std::optional<std::size_t> sectionLine = FindSection(profile, TrimBlanks(section));
    if (!key) {
        if (!sectionLine) {
            return CopyNameList({}, returned, size);
        }
        return CopyNameList(KeyNames(profile, *sectionLine), returned, size);
    }
    std::optional<std::size_t> keyLine;
    if (sectionLine && !TrimBlanks(key).empty()) {
        keyLine = FindKey(profile, *sectionLine, TrimBlanks(key));
    }
    if (keyLine) {
        return CopyCut(ReadValue(profile.lines[*keyLine]), returned, size);
    }
    // Windows drops the blanks that end a default, as it drops those of a stored value.
    std::string_view fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) {
        fallback.remove_suffix(1);
    }
    return CopyCut(fallback, returned, size);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    using namespace win16;
    if (!section) {
        return !key && !value ? TRUE : FALSE; // all NULL: flush a cache we do not keep
    }
    std::string_view sectionName = TrimBlanks(section);
    if (sectionName.empty() || !IsWritableText(section) ||
        sectionName.find(']') != std::string_view::npos) {
        return FALSE;
    }
    std::string_view keyName = key ? TrimBlanks(key) : std::string_view{};
    if (key && (keyName.empty() || !IsWritableText(key) || keyName.find('=') != keyName.npos ||
                keyName[0] == '[' || keyName[0] == ';')) {
        return FALSE;
    }
    if (value && !IsWritableText(value)) {
        return FALSE;
    }
    std::optional<std::string> host = ProfileHostPath(fileName);
    if (!host) {
        return FailWrite(std::string("cannot write ") + (fileName ? fileName : "") +
                         ": its folder is not there");
    }
    std::string bytes;
    std::string why;
    ReadResult read = ReadWholeFile(*host, bytes, &why);
    if (read == ReadResult::Failed) {
        return FailWrite("cannot read " + *host + ": " + why);
    }
    ProfileText profile = ParseProfile(bytes);
    bool changed = !key     ? DeleteSection(profile, sectionName)
                   : !value ? DeleteKey(profile, sectionName, keyName)
                            : SetKey(profile, sectionName, keyName, TrimBlanks(value));
    if (!changed && (read == ReadResult::Read || !key || !value)) {
        return TRUE; // the file already says so; a missing file is not made only to delete
    }
    std::string error;
    return ReplaceFile(*host, JoinProfile(profile), error) ? TRUE : FailWrite(error);
}

} // extern "C"
