// OutputFile: a temporary file beside the target, made exclusively and registered so that a
// signal removes it, renamed over the target when complete. See output_file.h for the rules.
#include "kernel/output_file.h"
#include "log/problem_log.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16 {
namespace {

constexpr std::size_t BufferBytes = 64 * 1024; // the MIDI writer hands over a few bytes a call
constexpr int MaxLinks = 40;                   // as the kernel's own limit on a path's links
constexpr int NameTries = 100;                 // unique names tried before giving up
// The temporary's name is ".NAME.XXXXXX"; a long NAME is cut so the name stays under NAME_MAX.
constexpr std::size_t SuffixLength = 6;
constexpr std::size_t MaxBaseInTempName = NAME_MAX - 2 - SuffixLength;
constexpr char SuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ---- Temporaries a signal must remove --------------------------------------------------------
//
// A fixed table of plain slots, so that a signal handler can walk it without a lock or an
// allocation: a slot is Live only while its name may exist in its folder.

enum SlotState : int { Free = 0, Claimed = 1, Live = 2 };
constexpr int SlotCount = 64; // outputs open at once in one process

struct Slot {
    std::atomic<int> state{Free};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

Slot slots[SlotCount];
std::atomic<bool> ending{false};
std::atomic<unsigned> published{0};
std::atomic<unsigned> failed{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler must not take a lock");

int ClaimSlot(int folder, const std::string& name) {
    for (int i = 0; i < SlotCount; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Claimed)) {
            slots[i].folder = folder;
            std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
            return i;
        }
    }
    return -1;
}

// Every signal whose default ends the program. A program that handles one itself keeps its own
// handler and calls RemoveUnfinishedOutputs there.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                 SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};

void RemoveAndEnd(int signal) {
    const int saved = errno;
    RemoveUnfinishedOutputs();
    errno = saved;
    // SA_RESETHAND made the action the default again; the signal is blocked until this handler
    // returns, then ends the program as it would have without us. A fault re-faults.
    ::raise(signal);
}

// Asked again at every Open, so a signal that a program gives back to its default later is
// covered too; a handler of the program's own is left alone.
void InstallSignalCleanup() {
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    for (int signal : EndingSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigfillset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// ---- What the target is -----------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with every symbolic link at its end followed; the links in its folders are left to
// the kernel. Sets errno (ELOOP for a cycle) and returns false when a link cannot be read.
bool FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop <= MaxLinks; ++hop) {
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true; // what lstat says is for the caller to ask again
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<std::size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

std::string CannotCreateIn(const std::string& folder, int error) {
    return std::string(std::strerror(error)) + " (no new file can be made in " + folder + ")";
}

// A file is replaced by making another beside it, so its folder must take new files.
bool FolderTakesNewFiles(const std::string& target, std::string& reason) {
    const std::string folder = FolderOf(target);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        return true;
    }
    reason = CannotCreateIn(folder, errno);
    return false;
}

struct Plan {
    std::string target;
    bool exists = false;
    bool direct = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Decides how `path` is written, or says why it cannot be: errno and a reason (empty when
// strerror says it all).
bool MakePlan(const std::string& path, Plan& plan, std::string& reason) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!FollowLinks(path, plan.target)) {
        return false;
    }
    if (!plan.target.empty() && plan.target.back() == '/') {
        errno = EISDIR;
        return false;
    }
    struct stat info;
    if (::lstat(plan.target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        // A new file: its folder must be there and be a folder.
        struct stat folder;
        if (::stat(FolderOf(plan.target).c_str(), &folder) != 0) {
            return false;
        }
        if (!S_ISDIR(folder.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        return FolderTakesNewFiles(plan.target, reason);
    }
    plan.exists = true;
    plan.mode = info.st_mode & 07777;
    plan.uid = info.st_uid;
    plan.gid = info.st_gid;
    switch (info.st_mode & S_IFMT) {
    case S_IFREG:
        break;
    case S_IFCHR:
        plan.direct = true;
        return true;
    case S_IFDIR:
        errno = EISDIR;
        return false;
    case S_IFIFO:
        errno = EINVAL;
        reason = "it is a FIFO (a named pipe), which would hold the writer until something reads "
                 "it; name a file or a character device";
        return false;
    case S_IFSOCK:
        errno = EINVAL;
        reason = "it is a socket; name a file or a character device";
        return false;
    case S_IFBLK:
        errno = EINVAL;
        reason = "it is a block device, whose contents writing would destroy; name a file";
        return false;
    default:
        errno = EINVAL;
        reason = "it is no file";
        return false;
    }
    // Asking the system whether it would let us write the file gives its own reason
    // (permission, a read-only file system, a program running from it) without changing it.
    const int probe = ::open(plan.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
        return false;
    }
    ::close(probe);
    // Root may write anything; a file with no write permission for anyone was still made
    // read-only by its owner on purpose, and replacing it would undo that.
    if ((info.st_mode & 0222) == 0) {
        errno = EACCES;
        reason = "the file is read-only (no one has write permission)";
        return false;
    }
    return FolderTakesNewFiles(plan.target, reason);
}

std::string Describe(const std::string& path, const std::string& target, int error,
                     const std::string& reason) {
    std::string text = "cannot write " + path;
    if (target != path) {
        text += " (a link to " + target + ")";
    }
    return text + ": " + (reason.empty() ? std::strerror(error) : reason);
}

void RandomSuffix(char* out, std::size_t count) {
    unsigned char noise[16];
    if (::getrandom(noise, sizeof(noise), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(noise))) {
        // Without the kernel's randomness a clock and a counter still make clashes rare, and
        // O_EXCL makes them harmless.
        static std::atomic<unsigned> counter{0};
        const unsigned long long mix = static_cast<unsigned long long>(::getpid()) * 2654435761u ^
                                       static_cast<unsigned long long>(time(nullptr)) ^
                                       (counter.fetch_add(1) * 40503ull);
        for (std::size_t i = 0; i < sizeof(noise); ++i) {
            noise[i] =
                static_cast<unsigned char>(mix >> ((i % 8) * 8)) + static_cast<unsigned char>(i);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = SuffixLetters[noise[i % sizeof(noise)] % (sizeof(SuffixLetters) - 1)];
    }
}

// ---- Temporaries that a writer ended by force left behind -----------------------------------
//
// A writer holds an exclusive flock on its temporary from the moment it makes it until the file
// is renamed into place or removed, and the system lets go of it whatever ends the process, even
// SIGKILL. So a temporary of ours that nobody holds is one whose writer is gone, and the next
// writer of the same target removes it. Only files that have the writer's own name pattern
// (".NAME." and six letters or digits), are regular files and belong to this user are touched.

bool IsTemporaryName(const char* name, const std::string& base) {
    const std::size_t length = std::strlen(name);
    if (length != base.size() + 2 + SuffixLength || name[0] != '.' ||
        std::memcmp(name + 1, base.data(), base.size()) != 0 || name[base.size() + 1] != '.') {
        return false;
    }
    for (std::size_t i = base.size() + 2; i < length; ++i) {
        if (std::strchr(SuffixLetters, name[i]) == nullptr) {
            return false;
        }
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

StaleTemporaries RemoveStaleTemporaries(int folder, const std::string& base) {
    StaleTemporaries removed;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return removed;
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return removed;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name, base)) {
            continue;
        }
        const int fd = ::openat(folder, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat held {};
        struct stat named {};
        // Locked only if no writer holds it; still the file of that name once locked, since a
        // writer that renamed it into place meanwhile let go only after the rename.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(held, named) && ::unlinkat(folder, entry->d_name, 0) == 0) {
            ++removed.files;
            removed.bytes += static_cast<uint64_t>(held.st_size);
        }
        ::close(fd);
    }
    ::closedir(entries);
    return removed;
}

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

void RemoveUnfinishedOutputs() noexcept {
    ending.store(true);
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == Live) {
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
}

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
    error_ = Describe(path_, target_, error, reason);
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
        if (slots[slot_].state.load() == Live) {
            ::unlinkat(folder_, tempName_.c_str(), 0);
        }
        slots[slot_].state.store(Free, std::memory_order_release);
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
    if (ending.load()) {
        abandoned_ = true;
        error_ = "cannot write " + path + ": the program is ending";
        errno = errno_ = EINTR;
        return false;
    }
    InstallSignalCleanup();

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
    const std::string base = NameOf(target_).substr(0, MaxBaseInTempName);
    staleRemoved_ = RemoveStaleTemporaries(folder_, base);
    if (staleRemoved_.files > 0) {
        kadenzo::SayProblem(
            "kadenzo: removed %u unfinished %s of %s (%s) that writers ended by force "
            "left behind\n",
            staleRemoved_.files, staleRemoved_.files == 1 ? "copy" : "copies", target_.c_str(),
            Amount(staleRemoved_.bytes).c_str());
    }
    for (int attempt = 0; attempt < NameTries; ++attempt) {
        char suffix[SuffixLength];
        RandomSuffix(suffix, sizeof(suffix));
        tempName_ = "." + base + "." + std::string(suffix, sizeof(suffix));
        if (slot_ < 0 && (slot_ = ClaimSlot(folder_, tempName_)) < 0) {
            return Fail(EMFILE, "too many output files open at once");
        }
        std::memcpy(slots[slot_].name, tempName_.c_str(), tempName_.size() + 1);
        // Live before the file exists, so a signal right after the create still removes it.
        slots[slot_].state.store(Live, std::memory_order_release);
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
            slots[slot_].state.store(Claimed, std::memory_order_release);
            continue;
        }
        const int error = errno;
        slots[slot_].state.store(Claimed, std::memory_order_release);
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
           SameFile(held, named);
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
    if (ending.load()) {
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
    slots[slot_].state.store(Claimed, std::memory_order_release);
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
    error = Describe(path, plan.target.empty() ? path : plan.target, saved, reason);
    errno = saved;
    return false;
}

} // namespace win16
