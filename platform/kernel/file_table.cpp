// Open files and their read-ahead buffers. The song readers read one byte per call, so each
// handle keeps a window of the file in memory: a read inside the window copies from it, a seek
// only moves the position, and the window is refilled from the host when a read leaves it.
// What a read returns is always what the file holds at that position.
#include "kernel/file_table.h"
#include "kernel/dos_errors.h"
#include "kernel/faults.h"
#include "kernel/host.h"
#include "kernel/input_file.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win16 {
namespace {

constexpr HFILE FirstHandle = 5;        // DOS keeps 0 to 4 for its standard devices
constexpr unsigned MaxOpenFiles = 255;  // as many as FILES= ever allowed
constexpr std::size_t ReadAhead = 4096; // one host read serves this many one-byte reads

struct HostFile {
    int fd = -1;
    long long position = 0;    // where the next read starts, as _llseek reports it
    long long windowStart = 0; // file offset of window[0]
    std::size_t windowLength = 0;
    std::unique_ptr<BYTE[]> window{new BYTE[ReadAhead]};

    ~HostFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Indexed by handle - FirstHandle: a lookup is one bounds check, as the one-byte reads need.
std::vector<std::unique_ptr<HostFile>>& Files() {
    static std::vector<std::unique_ptr<HostFile>> files(MaxOpenFiles);
    return files;
}

unsigned& OpenCount() {
    static unsigned count = 0;
    return count;
}

HostFile* Find(HFILE handle) {
    auto slot = static_cast<std::size_t>(handle - FirstHandle);
    return handle >= FirstHandle && slot < MaxOpenFiles ? Files()[slot].get() : nullptr;
}

// Reads up to count bytes at offset from the host, retrying on interruption; -1 on error.
long long ReadAt(int fd, long long offset, BYTE* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd, buffer + done, count - done, offset + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

// Copies what the file holds at the position into buffer; the count copied or -1.
long long ReadFile(HostFile& file, BYTE* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        long long offset = file.position + static_cast<long long>(done);
        if (offset >= file.windowStart &&
            offset < file.windowStart + static_cast<long long>(file.windowLength)) {
            std::size_t inWindow = static_cast<std::size_t>(offset - file.windowStart);
            std::size_t take = std::min(count - done, file.windowLength - inWindow);
            std::memcpy(buffer + done, file.window.get() + inWindow, take);
            done += take;
            continue;
        }
        if (count - done >= ReadAhead) {
            // A large read goes straight to the caller's buffer.
            long long got = ReadAt(file.fd, offset, buffer + done, count - done);
            if (got < 0) {
                return -1;
            }
            done += static_cast<std::size_t>(got);
            break;
        }
        long long got = ReadAt(file.fd, offset, file.window.get(), ReadAhead);
        if (got < 0) {
            return -1;
        }
        file.windowStart = offset;
        file.windowLength = static_cast<std::size_t>(got);
        if (got == 0) {
            break; // end of file
        }
    }
    return static_cast<long long>(done);
}

std::string& LastRead() {
    static std::string path;
    return path;
}

} // namespace

HFILE OpenHostFile(const std::string& hostPath, Access access, UINT* error) {
    auto fail = [error](UINT code) {
        if (error) {
            *error = code;
        }
        return HFILE_ERROR;
    };
    int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    InputFile input = OpenInputFile(hostPath, flags);
    if (input.notRegular) {
        return fail(dos_error::AccessDenied); // a directory, a FIFO or a device is no file
    }
    if (input.fd < 0) {
        return fail(input.error == ENOENT || input.error == ENOTDIR  ? dos_error::FileNotFound
                    : input.error == EMFILE || input.error == ENFILE ? dos_error::TooManyOpenFiles
                                                                     : dos_error::AccessDenied);
    }
    auto file = std::make_unique<HostFile>();
    file->fd = input.fd;
    std::size_t slot = 0;
    while (slot < MaxOpenFiles && Files()[slot]) {
        ++slot;
    }
    if (slot == MaxOpenFiles) {
        return fail(dos_error::TooManyOpenFiles); // (file closes fd)
    }
    Files()[slot] = std::move(file);
    ++OpenCount();
    if (access == Access::Read) {
        LastRead() = hostPath;
    }
    HFILE handle = static_cast<HFILE>(FirstHandle + slot);
    if (error) {
        *error = 0;
    }
    return handle;
}

unsigned OpenFiles() {
    return OpenCount();
}

std::string LastFileOpenedForReading() {
    return LastRead();
}

} // namespace win16

using win16::KernelCall;

extern "C" {

HFILE _lopen(const char* pathName, int access) {
    if (win16::NextCall(KernelCall::Open) != win16::Planned::Nothing) {
        return HFILE_ERROR;
    }
    std::optional<std::string> host = win16::DosToHostPath(pathName);
    if (!host) {
        return HFILE_ERROR;
    }
    win16::Access mode = access == WRITE        ? win16::Access::Write
                         : access == READ_WRITE ? win16::Access::ReadWrite
                                                : win16::Access::Read;
    return win16::OpenHostFile(*host, mode, nullptr);
}

LONG _llseek(HFILE handle, LONG offset, int origin) {
    win16::Planned fault = win16::NextCall(KernelCall::Seek);
    win16::HostFile* file = win16::Find(handle);
    if (!file) {
        return HFILE_ERROR;
    }
    long long base = 0;
    if (origin == SEEK_CURRENT) {
        base = file->position;
    } else if (origin == SEEK_END_OF_FILE) {
        struct stat info;
        if (::fstat(file->fd, &info) != 0) {
            return HFILE_ERROR;
        }
        base = info.st_size;
    } else if (origin != SEEK_BEGIN) {
        return HFILE_ERROR;
    }
    long long target = base + offset;
    // A position before the start or beyond what a LONG reports is refused; the old one stays.
    if (target < 0 || target > 0x7FFFFFFF || fault == win16::Planned::Fail) {
        return HFILE_ERROR;
    }
    if (fault == win16::Planned::Short && target > 0) {
        --target;
    }
    file->position = target;
    return static_cast<LONG>(target);
}

UINT _lread(HFILE handle, void* buffer, UINT count) {
    win16::Planned fault = win16::NextCall(KernelCall::Read);
    win16::HostFile* file = win16::Find(handle);
    if (!file || (!buffer && count) || fault == win16::Planned::Fail) {
        return static_cast<UINT>(HFILE_ERROR);
    }
    std::size_t wanted = fault == win16::Planned::Short ? count / 2 : count;
    long long inWindow = file->position - file->windowStart;
    if (inWindow >= 0 && static_cast<std::size_t>(inWindow) + wanted <= file->windowLength) {
        // The common case of the song readers: the bytes are already in the window.
        std::memcpy(buffer, file->window.get() + inWindow, wanted);
        file->position += static_cast<long long>(wanted);
        return static_cast<UINT>(wanted);
    }
    long long got = win16::ReadFile(*file, static_cast<BYTE*>(buffer), wanted);
    if (got < 0) {
        return static_cast<UINT>(HFILE_ERROR);
    }
    file->position += got;
    return static_cast<UINT>(got);
}

HFILE _lclose(HFILE handle) {
    if (!win16::Find(handle)) {
        return HFILE_ERROR;
    }
    win16::Files()[static_cast<std::size_t>(handle - win16::FirstHandle)].reset();
    --win16::OpenCount();
    return 0;
}

} // extern "C"
