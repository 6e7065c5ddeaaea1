// OutputFile: a temporary file beside the target, made exclusively and registered so that a
// signal removes it, renamed over the target when complete. See output_file.h for the rules; the
// target's plan is output_plan.cpp, the temporaries' names and the sweep of stale ones
// output_temporaries.cpp, and the removal on a signal output_cleanup.cpp.
#include "kernel/output_file.h"
#include "kernel/output_cleanup.h"
#include "kernel/output_plan.h"
#include "kernel/output_temporaries.h"
#include "log/problem_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16 {

using output::CannotCreateIn;
using output::FolderOf;
using output::MakePlan;
using output::NameOf;
using output::Plan;

namespace {

constexpr std::size_t BufferBytes = 64 * 1024; // the MIDI writer hands over a few bytes a call
constexpr int NameTries = 100;                 // unique names tried before giving up

std::atomic<unsigned> published{0};
std::atomic<unsigned> failed{0};

std::string Amount(uint64_t bytes) {
    char text[32];
    if (bytes >= 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    } else if (bytes >= 1024) {
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

bool WriteAllAt(int fd, const uint8_t* bytes, std::size_t count, off_t* offset) {
    while (count > 0) {
        const ssize_t put =
            offset ? ::pwrite(fd, bytes, count, *offset) : ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
        if (offset) {
            *offset += put;
        }
    }
    return true;
}

} // namespace

OutputTotals OutputFileTotals() {
    return {published.load(), failed.load()};
}

OutputFile::~OutputFile() {
    Discard();
}

void OutputFile::WriteFailed(int error) {
    writeErrno_ = error;
    // Counted at once, so a tool can stop making what cannot be kept; Commit then says why.
    if (!counted_) {
        counted_ = true;
        failed.fetch_add(1);
    }
}

bool OutputFile::Fail(int error, const std::string& reason) {
    errno_ = error;
    error_ = output::Describe(path_, target_, error, reason);
    if (!counted_) {
        failed.fetch_add(1);
    }
    counted_ = true;
    Release();
    errno = error;
    return false;
}

void OutputFile::Release() {
    // Removed while still held, so no other writer's clean-up sees it unheld first.
    if (slot_ >= 0) {
        if (output::IsLive(slot_)) {
            ::unlinkat(folder_, tempName_.c_str(), 0);
        }
        output::FreeSlot(slot_);
        slot_ = -1;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    if (folder_ >= 0) {
        ::close(folder_);
    }
    folder_ = -1;
    buffer_.clear();
}

bool OutputFile::Open(const std::string& path) {
    Discard();
    path_ = target_ = path;
    written_ = 0;
    staleRemoved_ = {};
    writeErrno_ = errno_ = 0;
    counted_ = false;
    error_.clear();
    abandoned_ = false;
    if (output::Ending()) {
        abandoned_ = true;
        error_ = "cannot write " + path + ": the program is ending";
        errno = errno_ = EINTR;
        return false;
    }
    output::InstallSignalCleanup();

    Plan plan;
    std::string reason;
    if (!MakePlan(path, plan, reason)) {
        const int error = errno;
        target_ = plan.target.empty() ? path : plan.target;
        return Fail(error, reason);
    }
    target_ = plan.target;
    direct_ = plan.direct;
    buffer_.reserve(BufferBytes);
    if (direct_) {
        // Opened without blocking, as a terminal or modem line could hold the open, then
        // written with blocking as usual.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || ::fcntl(fd_, F_SETFL, 0) != 0) {
            return Fail(errno);
        }
        return true;
    }

    folder_ = ::open(FolderOf(target_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return Fail(errno);
    }
    keepOwner_ = plan.exists;
    mode_ = plan.mode;
    uid_ = plan.uid;
    gid_ = plan.gid;
    const std::string base = NameOf(target_).substr(0, output::MaxBaseInTempName);
    staleRemoved_ = output::RemoveStaleTemporaries(folder_, base);
    if (staleRemoved_.files > 0) {
        kadenzo::SayProblem(
            "kadenzo: removed %u unfinished %s of %s (%s) that writers ended by force "
            "left behind\n",
            staleRemoved_.files, staleRemoved_.files == 1 ? "copy" : "copies", target_.c_str(),
            Amount(staleRemoved_.bytes).c_str());
    }
    for (int attempt = 0; attempt < NameTries; ++attempt) {
        char suffix[output::SuffixLength];
        output::RandomSuffix(suffix, sizeof(suffix));
        tempName_ = "." + base + "." + std::string(suffix, sizeof(suffix));
        if (slot_ < 0 && (slot_ = output::ClaimSlot(folder_, tempName_)) < 0) {
            return Fail(EMFILE, "too many output files open at once");
        }
        output::MarkLive(slot_, tempName_);
        // A new file gets the usual 0666 less the umask; a replaced one its old mode at Commit.
        fd_ = ::openat(folder_, tempName_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                       keepOwner_ ? 0600 : 0666);
        if (fd_ >= 0 && HoldTemporary()) {
            return true;
        }
        if (fd_ >= 0) {
            // Another writer's clean-up took it between the create and the lock: a new name.
            ::close(fd_);
            fd_ = -1;
            output::MarkClaimed(slot_);
            continue;
        }
        const int error = errno;
        output::MarkClaimed(slot_);
        if (error == EACCES || error == EPERM || error == EROFS) {
            return Fail(error, CannotCreateIn(FolderOf(target_), error));
        }
        if (error != EEXIST) {
            return Fail(error);
        }
    }
    return Fail(EEXIST, "no unique temporary name could be made beside it");
}

// The lock that tells other writers this temporary is alive. A file system without flock leaves
// it unlocked, and then no writer removes it either: nobody can take the lock.
bool OutputFile::HoldTemporary() {
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return true;
        }
    }
    struct stat held {};
    struct stat named {};
    return ::fstat(fd_, &held) == 0 &&
           ::fstatat(folder_, tempName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           output::SameFile(held, named);
}

void OutputFile::Flush() {
    if (fd_ < 0 || buffer_.empty()) {
        return;
    }
    if (writeErrno_ == 0 && !WriteAllAt(fd_, buffer_.data(), buffer_.size(), nullptr)) {
        WriteFailed(errno);
    }
    buffer_.clear();
}

void OutputFile::Write(const void* bytes, std::size_t count) {
    if (fd_ < 0 || count == 0) {
        return;
    }
    written_ += count;
    if (writeErrno_ != 0) {
        return;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    if (buffer_.size() + count > BufferBytes) {
        Flush();
        if (count >= BufferBytes) {
            if (writeErrno_ == 0 && !WriteAllAt(fd_, from, count, nullptr)) {
                WriteFailed(errno);
            }
            return;
        }
    }
    buffer_.insert(buffer_.end(), from, from + count);
}

void OutputFile::WriteAt(uint64_t offset, const void* bytes, std::size_t count) {
    if (fd_ < 0 || writeErrno_ != 0) {
        return;
    }
    Flush();
    off_t at = static_cast<off_t>(offset);
    if (!WriteAllAt(fd_, static_cast<const uint8_t*>(bytes), count, &at) && writeErrno_ == 0 &&
        !(direct_ && errno == ESPIPE)) {
        WriteFailed(errno);
    }
}

bool OutputFile::Commit(Durability durability) {
    if (fd_ < 0) {
        errno = errno_ != 0 ? errno_ : EBADF;
        return false;
    }
    Flush();
    if (writeErrno_ != 0) {
        return Fail(writeErrno_);
    }
    if (direct_) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0 && errno != EINTR) {
            return Fail(errno);
        }
        published.fetch_add(1);
        Release();
        return true;
    }
    if (keepOwner_) {
        // Root replacing another user's file gives it back to that user; anyone else keeps it.
        if (::fchown(fd_, uid_, gid_) != 0 && errno != EPERM) {
            return Fail(errno);
        }
        if (::fchmod(fd_, mode_) != 0) {
            return Fail(errno);
        }
    }
    if (durability == Durability::Synced && ::fsync(fd_) != 0) {
        return Fail(errno);
    }
    if (output::Ending()) {
        Release();
        abandoned_ = true;
        error_ = "cannot write " + path_ + ": the program is ending";
        errno = errno_ = EINTR;
        return false;
    }
    // Something other than a file may have taken the name since Open; it is never replaced.
    struct stat info;
    const std::string name = NameOf(target_);
    if (::fstatat(folder_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(info.st_mode)) {
        Plan plan;
        std::string reason;
        return Fail(MakePlan(target_, plan, reason) ? EEXIST : errno, reason);
    }
    if (::renameat(folder_, tempName_.c_str(), folder_, name.c_str()) != 0) {
        return Fail(errno);
    }
    output::MarkClaimed(slot_);
    // Closed, and so unlocked, only now that the temporary's name is gone: closed before the
    // rename, it would look abandoned to another writer. The sync above has reported any error
    // that the close could.
    ::close(fd_);
    fd_ = -1;
    // The rename itself is made durable by syncing the folder, where the system allows it.
    if (durability == Durability::Synced) {
        const int folder = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    published.fetch_add(1);
    Release();
    return true;
}

void OutputFile::Discard() {
    Release();
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes, std::string& error,
                    Durability durability) {
    OutputFile file;
    if (file.Open(path)) {
        file.Write(bytes.data(), bytes.size());
        if (file.Commit(durability)) {
            return true;
        }
    }
    const int saved = file.Errno();
    error = file.Error();
    errno = saved;
    return false;
}

bool CheckOutputPath(const std::string& path, std::string& error) {
    Plan plan;
    std::string reason;
    if (MakePlan(path, plan, reason)) {
        return true;
    }
    const int saved = errno;
    error = output::Describe(path, plan.target.empty() ? path : plan.target, saved, reason);
    errno = saved;
    return false;
}

} // namespace win16
