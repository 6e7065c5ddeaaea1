// The watcher that ends what a saver started when the saver itself cannot: killed with SIGKILL,
// or crashed, the saver leaves its companions running, and a companion with a window of its own
// and the input grabbed would keep a locked screen up with nobody to end it. The X server lets go
// of the saver's own grab; its companions are the watcher's to end.
//
// The watcher is a process of its own, made before the saver starts any thread (so that it may
// use everything after the fork) and moved out from under the saver by a second fork, so that
// the saver's children are its companions only. It learns each program WinExec starts at once
// through a pipe, walks the saver's tree a few times a second for the rest, and holds each
// process by a pidfd; what left the tree in between it finds by a mark in the environment that
// the saver's programs inherit. The pipe's end, whatever ends the saver, is its signal: it stops
// and kills every process it holds and all below them, and ends too.
#include "kernel/descendant_watch.h"
#include "kernel/descendants.h"
#include "kernel/host.h"
#include "kernel/started_programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace win16 {
namespace {

constexpr int WalkMillis = 200; // how often the watcher looks at the saver's tree
// Named in the environment of everything the saver starts (through the inheritance table), and
// inherited on from there: what
// leaves the tree between two walks (a companion that ends at once leaves its children to the
// saver, whose end leaves them to init) is still found by it.
constexpr const char* RunMarkName = "KADENZO_SAVER_RUN";
constexpr std::size_t LongestEnvironment = 256 * 1024; // read of each process at the most

int watchPipe = -1; // the saver's end

// 16 random bytes in hex; empty when the system's source fails.
std::string RandomMark() {
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return {};
    }
    std::string hex;
    for (unsigned char byte : bytes) {
        constexpr const char* Digits = "0123456789abcdef";
        hex += Digits[byte >> 4];
        hex += Digits[byte & 15];
    }
    return hex;
}

// Whether the process's environment holds `entry` ("NAME=VALUE") as one whole variable.
bool Carries(pid_t pid, const std::string& entry) {
    const int fd =
        ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false; // another user's, or gone
    }
    std::string text;
    char buffer[8192];
    ssize_t got = 0;
    while (text.size() < LongestEnvironment && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    for (std::size_t at = text.find(entry); at != std::string::npos;
         at = text.find(entry, at + 1)) {
        const std::size_t end = at + entry.size();
        if ((at == 0 || text[at - 1] == '\0') && (end == text.size() || text[end] == '\0')) {
            return true;
        }
    }
    return false;
}

// Every process of this user that carries the run's mark, held.
void HoldMarked(std::map<pid_t, int>& held, const std::string& entry) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (pid <= 0 || *end != 0 || pid == self || held.count(static_cast<pid_t>(pid)) != 0) {
            continue;
        }
        // Held first and asked after, so that the pidfd names the process that was asked.
        std::map<pid_t, int> one;
        if (Carries(static_cast<pid_t>(pid), entry) && HoldProcess(one, static_cast<pid_t>(pid)) &&
            Carries(static_cast<pid_t>(pid), entry)) {
            held.insert(*one.begin());
        } else if (!one.empty()) {
            ::close(one.begin()->second);
        }
    }
    ::closedir(proc);
}

// Forgets held processes that have ended: a pidfd is readable once its process has.
void ForgetEnded(std::map<pid_t, int>& held) {
    for (auto at = held.begin(); at != held.end();) {
        pollfd ended{at->second, POLLIN, 0};
        if (::poll(&ended, 1, 0) > 0) {
            ::close(at->second);
            at = held.erase(at);
        } else {
            ++at;
        }
    }
}

[[noreturn]] void Watch(pid_t saver, int pipe, const std::string& mark) {
    // In a session of its own: a signal to the saver's group (the idle timer's SIGKILL to a saver
    // that ignored SIGTERM) must leave the watcher to end what that saver started.
    ::setsid();
    ::prctl(PR_SET_NAME, "kadenzo-watch", 0, 0, 0);
    for (int fd = 0; fd < 1024; ++fd) {
        if (fd != pipe && fd != STDERR_FILENO) {
            ::close(fd);
        }
    }
    std::map<pid_t, int> held;
    for (;;) {
        pollfd told{pipe, POLLIN, 0};
        const int ready = ::poll(&told, 1, WalkMillis);
        bool over = false;
        if (ready > 0) {
            pid_t started[64];
            const ssize_t got = ::read(pipe, started, sizeof started);
            if (got <= 0) {
                over = got == 0 || (errno != EINTR && errno != EAGAIN);
            }
            for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(pid_t)); ++i) {
                HoldProcess(held, started[i]);
            }
        }
        if (over) {
            break;
        }
        ForgetEnded(held);
        for (pid_t pid : DescendantsOf(saver)) {
            HoldProcess(held, pid);
        }
    }
    if (!mark.empty()) {
        HoldMarked(held, std::string(RunMarkName) + "=" + mark);
    }
    KillTrees(held);
    ::_exit(0);
}

} // namespace

void StartDescendantWatch() {
    if (watchPipe >= 0) {
        return;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    const std::string mark = RandomMark();
    const pid_t saver = ::getpid();
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(ends[1]);
        if (::fork() == 0) {
            Watch(saver, ends[0], mark);
        }
        ::_exit(0);
    }
    ::close(ends[0]);
    if (middle < 0) {
        ::close(ends[1]);
        return;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Never to hold the saver: a watcher that does not read loses a start it is told of, which
    // its next walk finds all the same.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    watchPipe = ends[1];
    if (!mark.empty()) {
        InheritVariable(RunMarkName, mark);
    }
    // What the saver's children leave behind when they end (a daemon's child, a setsid one) comes
    // to the saver rather than to init, so the tree stays whole for both of us to end.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0) {
        ReapTakenInWhileRunning();
    }
}

void TellDescendantWatch(pid_t started) {
    if (watchPipe >= 0) {
        [[maybe_unused]] ssize_t written = ::write(watchPipe, &started, sizeof started);
    }
}

} // namespace win16
