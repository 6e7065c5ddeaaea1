#include "log/problem_log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kadenzo {
namespace {

struct LogState {
    std::mutex lock;
    bool open = false;
    std::string program;
    std::string path;
    bool journal = false;
    std::function<void(std::string_view)> tap;
    bool fileStopped = false; // the file cannot take lines; said once
};

LogState& State() {
    static LogState state;
    return state;
}

// Makes each missing folder of `path`'s parent, as mkdir -p would; the last error is left to
// the open that follows, which says the same.
void MakeParents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

// Whether our standard error already goes to the journal (a systemd unit's output): then a
// line sent there as well would be read twice.
bool StandardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (stream == nullptr || fstat(2, &st) != 0) {
        return false;
    }
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) {
        return false;
    }
    return device == static_cast<unsigned long long>(st.st_dev) &&
           inode == static_cast<unsigned long long>(st.st_ino);
}

// sd_journal_send from libsystemd, loaded at the first line for a journal that is there and
// never before: a machine without a journal (a container, CI) loads nothing for it.
using JournalSend = int (*)(const char* format, ...);
JournalSend Journal() {
    static const JournalSend send = []() -> JournalSend {
        if (access("/run/systemd/journal/socket", W_OK) != 0) {
            return nullptr;
        }
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        return library != nullptr ? reinterpret_cast<JournalSend>(dlsym(library, "sd_journal_send"))
                                  : nullptr;
    }();
    return send;
}

// How long a rotation waits for another program that is moving the log: a program that holds
// the lock and hangs must not hang us, the saver above all, which holds the user's input.
constexpr int LockTries = 20;
constexpr useconds_t LockPause = 5'000; // 100 ms in all

enum class Rotation { Moved, Busy, Failed };

// The log past its limit becomes kadenzo.log.1. Under a lock of its own, so that of two
// programs finding it too large only one moves it; the other sees the new, small file.
Rotation Rotate(const std::string& path, const struct stat& written, std::string& why) {
    const std::string lockPath = path + ".lock";
    const int lock = ::open(
        lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    struct stat lockInfo {};
    if (lock < 0 || fstat(lock, &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode)) {
        why = lockPath + (lock < 0 ? ": " + std::string(std::strerror(errno))
                                   : std::string(" is not a regular file"));
        if (lock >= 0) {
            ::close(lock);
        }
        return Rotation::Failed;
    }
    bool held = false;
    for (int i = 0; i < LockTries && !(held = flock(lock, LOCK_EX | LOCK_NB) == 0); ++i) {
        usleep(LockPause);
    }
    Rotation result = Rotation::Busy;
    if (held) {
        struct stat now {};
        // Still the file we wrote to and still too large: nobody moved it while we waited.
        if (stat(path.c_str(), &now) != 0 || now.st_ino != written.st_ino ||
            now.st_dev != written.st_dev ||
            static_cast<std::size_t>(now.st_size) < ProblemLogLimit) {
            result = Rotation::Moved;
        } else if (std::rename(path.c_str(), (path + ".1").c_str()) == 0) {
            result = Rotation::Moved;
        } else {
            why = "cannot move it to " + path + ".1: " + std::strerror(errno);
            result = Rotation::Failed;
        }
        flock(lock, LOCK_UN);
    }
    ::close(lock);
    return result;
}

// One write of the whole line: on a file opened with O_APPEND the kernel places it at the end in
// one piece, so two programs writing at once never interleave or overwrite lines. A write cut
// short (a full disk, a size limit) is taken back, so that the next line never continues a cut
// one; where another line has followed it already, it stays, since cutting would take that too.
void WriteLine(int fd, const std::string& text) {
    ssize_t written;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written <= 0 || written == static_cast<ssize_t>(text.size())) {
        return;
    }
    const off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat now {};
    if (end >= written && fstat(fd, &now) == 0 && now.st_size == end) {
        [[maybe_unused]] int cut = ftruncate(fd, end - written);
    }
}

// Said once, on standard error, since the log is what cannot take it.
void StopFileLog(LogState& state, const std::string& why) {
    if (!state.fileStopped) {
        state.fileStopped = true;
        std::fprintf(stderr, "%s: problems are no longer kept in %s: %s\n", state.program.c_str(),
                     state.path.c_str(), why.c_str());
    }
}

// The log opened for one line, or -1. Opened without waiting and checked for its kind: a FIFO
// or a device in its place must not hold the program, whose every problem line comes here.
int OpenLogFile(LogState& state) {
    MakeParents(state.path);
    const int fd = ::open(
        state.path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        StopFileLog(state, std::strerror(errno));
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        StopFileLog(state, "it is not a regular file");
        return -1;
    }
    return fd;
}

std::string TimeStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char millis[24];
    std::snprintf(millis, sizeof millis, ".%03ld", now.tv_nsec / 1'000'000);
    return std::string(text) + millis;
}

void WriteToFile(LogState& state, std::string_view line) {
    if (state.path.empty() || state.fileStopped) {
        return;
    }
    int fd = OpenLogFile(state);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 &&
        static_cast<std::size_t>(info.st_size) >= ProblemLogLimit) {
        std::string why;
        switch (Rotate(state.path, info, why)) {
        case Rotation::Moved:
            ::close(fd);
            fd = OpenLogFile(state);
            break;
        case Rotation::Busy:
            // Another program is moving it; past twice the limit it is not moving at all.
            if (static_cast<std::size_t>(info.st_size) >= 2 * ProblemLogLimit) {
                ::close(fd);
                fd = -1;
                StopFileLog(state, "it is full and its lock stays held");
            }
            break;
        case Rotation::Failed:
            ::close(fd);
            fd = -1;
            StopFileLog(state, "it is full and " + why);
            break;
        }
    }
    if (fd < 0) {
        return;
    }
    WriteLine(fd, TimeStamp() + " " + state.program + "[" + std::to_string(getpid()) +
                      "]: " + std::string(line) + "\n");
    ::close(fd);
}

} // namespace

std::string ProblemLogPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/kadenzo/kadenzo.log";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/kadenzo/kadenzo.log";
    }
    return {};
}

void OpenProblemLog(std::string_view program) {
    LogState& state = State();
    std::lock_guard hold(state.lock);
    state.open = true;
    state.program = program;
    state.path = ProblemLogPath();
    state.journal = !StandardErrorIsJournal();
    state.fileStopped = false;
}

void SetProblemTap(std::function<void(std::string_view line)> tap) {
    LogState& state = State();
    std::lock_guard hold(state.lock);
    state.tap = std::move(tap);
}

void CloseProblemLog() {
    LogState& state = State();
    std::lock_guard hold(state.lock);
    state.open = false;
}

void ReportProblem(std::string_view text) {
    LogState& state = State();
    std::lock_guard hold(state.lock);
    // A text of several lines is several entries, each with its own stamp.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string cut;
        if (line.size() > LongestProblemLine) {
            cut = std::string(line.substr(0, LongestProblemLine)) + "... (" +
                  std::to_string(line.size() - LongestProblemLine) + " more bytes left out)";
            line = cut;
        }
        if (state.tap) {
            if (!line.empty()) {
                state.tap(line);
            }
            continue;
        }
        std::string shown(line);
        shown += '\n';
        std::fputs(shown.c_str(), stderr);
        if (!state.open || line.empty()) {
            continue;
        }
        WriteToFile(state, line);
        if (JournalSend send = state.journal ? Journal() : nullptr) {
            send("MESSAGE=%.*s", static_cast<int>(line.size()), line.data(), "PRIORITY=%d",
                 LOG_WARNING, "SYSLOG_IDENTIFIER=%s", state.program.c_str(), nullptr);
        }
    }
    std::fflush(stderr);
}

void SayProblem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        ReportProblem(text.data());
    }
    va_end(again);
}

} // namespace kadenzo
