// --end: ends the saver that runs in its own window (/s) on this Windows root, for an idle tool's
// "the user is back" command (swayidle's resume), which cannot know the saver's process. The one
// that runs is the one holding the instance lock, and the system's table of file locks names
// the process that holds it; a name is never looked for, so no other program of that name (a
// user's, a test's) is touched, and a stale number cannot be, since the lock goes with its process.
#include "kernel/host.h"
#include "log/problem_log.h"
#include "scrnsave/saver_library.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace win16 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// As the idle timer gives a saver it asked to end: time for the driver to finish its file.
constexpr auto Grace = 2s;

// The process that holds a whole-file lock on this file, from /proc/locks, whose lines read
// "ID: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE START END" (the device numbers in hex); a
// line with "->" after its ID is a process waiting for the lock, not holding it.
std::optional<pid_t> LockHolder(dev_t device, ino_t inode) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        char kind[16] = {}, mode[16] = {}, access[16] = {};
        long pid = 0;
        unsigned major = 0, minor = 0;
        uintmax_t number = 0;
        if (line.find("->") != std::string::npos ||
            std::sscanf(line.c_str(), "%*[^:]: %15s %15s %15s %ld %x:%x:%" SCNuMAX, kind, mode,
                        access, &pid, &major, &minor, &number) != 7) {
            continue;
        }
        if (std::strcmp(kind, "FLOCK") == 0 && number == inode && major == ::major(device) &&
            minor == ::minor(device) && pid > 0) {
            return static_cast<pid_t>(pid);
        }
    }
    return std::nullopt;
}

// True once nobody holds the lock any more.
bool LockFree(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    flock(fd, LOCK_UN);
    return true;
}

bool WaitForFree(int fd, Clock::duration limit) {
    auto deadline = Clock::now() + limit;
    while (!LockFree(fd)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

int EndRunningSaver() {
    std::error_code error;
    std::string root = std::filesystem::absolute(DefaultRootFolder(), error).string();
    std::string path = root + "/kadenzo-saver.lock";
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || LockFree(fd)) {
        if (fd >= 0) {
            close(fd);
        }
        return 0; // no saver runs: nothing to end
    }
    std::optional<pid_t> holder = LockHolder(info.st_dev, info.st_ino);
    if (!holder) {
        kadenzo::SayProblem("kadenzo-saver: a saver runs, but /proc/locks does not say which "
                            "process it is, so it cannot be ended\n");
        close(fd);
        return 1;
    }
    kill(*holder, SIGTERM);
    bool ended = WaitForFree(fd, Grace);
    if (!ended) {
        kadenzo::SayProblem("kadenzo-saver: the saver (process %ld) did not end within %lld s of "
                            "SIGTERM, so it is killed\n",
                            static_cast<long>(*holder),
                            static_cast<long long>(std::chrono::seconds(Grace).count()));
        kill(*holder, SIGKILL);
        ended = WaitForFree(fd, 1s);
    }
    close(fd);
    return ended ? 0 : 1;
}

} // namespace win16
