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

bool WriteAll(int fd, const std::string& text) {
    // One write of the whole line: on a file opened with O_APPEND the kernel places it at the
    // end in one piece, so two programs writing at once never interleave or overwrite lines.
    ssize_t written;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(text.size());
}

// The log past its limit becomes kadenzo.log.1. Under a lock of its own, so that of two
// programs finding it too large only one moves it; the other sees the new, small file.
void RotateIfLarge(const std::string& path, int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < ProblemLogLimit) {
        return;
    }
    const std::string lockPath = path + ".lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        return;
    }
    if (flock(lock, LOCK_EX) == 0) {
        struct stat now {};
        // Still the file we wrote to and still too large: nobody moved it while we waited.
        if (stat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev &&
            static_cast<std::size_t>(now.st_size) >= ProblemLogLimit) {
            std::rename(path.c_str(), (path + ".1").c_str());
        }
        flock(lock, LOCK_UN);
    }
    ::close(lock);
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

void WriteToFile(const LogState& state, std::string_view line) {
    if (state.path.empty()) {
        return;
    }
    MakeParents(state.path);
    int fd =
        ::open(state.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    std::string text = TimeStamp() + " " + state.program + "[" + std::to_string(getpid()) +
                       "]: " + std::string(line) + "\n";
    if (WriteAll(fd, text)) {
        RotateIfLarge(state.path, fd);
    }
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
