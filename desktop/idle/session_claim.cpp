#include "idle/session_claim.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace win16 {

SessionClaim::~SessionClaim() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool SessionClaim::Take() {
    if (fd_ >= 0) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') {
        return true;
    }
    // A session named by a path (WAYLAND_DISPLAY may be one) keeps only its last part.
    std::string name = session_.substr(session_.find_last_of('/') + 1);
    std::string path = std::string(runtime) + "/kadenzo-idle-" + name + ".lock";
    fd_ =
        open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        return true; // nothing to share: two timers are a lesser harm than none
    }
    int locked;
    do {
        locked = flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

} // namespace win16
