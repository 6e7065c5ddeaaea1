// The instance lock. "Another saver runs" and "the lock cannot be had" are different answers:
// the first is no error, and a saver that cannot make its lock file (a root it may not write, a
// folder or a FIFO of that name) must say why instead of claiming that another one runs.
#include "scrnsave/saver_library.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16 {

InstanceLock::InstanceLock(const std::string& path) {
    auto fail = [&](const char* what, const char* reason) {
        error_ = std::string(what) + " " + path + ": " + reason;
        state_ = State::Failed;
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    };
    // Only a regular file (or none yet) is opened: a FIFO or a device of that name is not touched.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        fail("cannot create the lock file",
             S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "it is not a regular file");
        return;
    }
    fd_ =
        open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        fail("cannot create the lock file", std::strerror(errno));
        return;
    }
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        fail("cannot create the lock file", "it is not a regular file");
        return;
    }
    int locked;
    do {
        locked = flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        close(fd_);
        fd_ = -1;
        state_ = State::HeldElsewhere;
        return;
    }
    if (locked != 0) {
        fail("cannot lock", std::strerror(errno));
        return;
    }
    state_ = State::Held;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

} // namespace win16
