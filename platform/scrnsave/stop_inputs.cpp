// The two outside ways to end a saver that has no key or mouse to end it: a stop signal, and
// Enter on stdin when there is no display. A signal only writes a byte to a pipe; the message
// loop reads it and closes the saver window as a key does, so WM_DESTROY runs, the music stops and
// the driver finishes its files. A signal that comes before the loop runs (while WM_CREATE binds
// the driver, say) waits in the pipe and is acted on as soon as the window exists, and nothing
// is ever cut off half-way: a profile being written is written and renamed first.
#include "scrnsave/saver_library.h"
#include "user/window/event_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win16 {
namespace {

// Every signal that would otherwise end the program without its clean end: SIGHUP when the
// terminal goes, SIGPIPE when a pipe it writes to has lost its reader.
constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

int stopPipe[2] = {-1, -1};
volatile sig_atomic_t stopSignal = 0;
bool saverRun = false; // a saver window is being made or runs, rather than setup

void OnStopSignal(int signal) {
    int saved = errno;
    stopSignal = signal;
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(stopPipe[1], &byte, 1);
    errno = saved;
}

void PressKey(WPARAM key) {
    if (hMainWindow != 0) {
        PostMessage(hMainWindow, WM_KEYDOWN, key, 1);
    }
}

} // namespace

void EndOnStop() {
    // Posted, not sent: this runs inside the wait for events, where no window procedure may be
    // called. The close goes the way of every other end: WM_CLOSE, WM_DESTROY, the quit message.
    if (hMainWindow != 0 && IsWindow(hMainWindow)) {
        PostMessage(hMainWindow, WM_CLOSE, 0, 0);
    } else if (!saverRun) {
        PostQuitMessage(0); // setup: every dialog and message box ends as cancelled
    }
    // A saver whose window is still being made acts on the stop once the window exists: a quit
    // now would end its loop before WM_DESTROY could release the driver.
}

void BeginSaverRun() {
    saverRun = true;
}

void InstallStopSignals() {
    if (stopPipe[0] >= 0) {
        return;
    }
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    WatchInput(stopPipe[0], [] {
        char bytes[64];
        while (read(stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        EndOnStop();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : StopSignals) {
        sigaction(signal, &action, nullptr);
    }
}

int StopSignal() {
    return stopSignal;
}

} // namespace win16

extern "C" BOOL SaverStopRequested() {
    return win16::StopSignal() != 0 ? TRUE : FALSE;
}

namespace win16 {

void WatchStdinForEnter() {
    struct stat info {};
    if (fstat(STDIN_FILENO, &info) != 0) {
        return; // no stdin at all: run until a signal
    }
    if (!isatty(STDIN_FILENO) && !S_ISFIFO(info.st_mode)) {
        return; // a file or /dev/null would end the saver at once; only a person presses Enter
    }
    // What was typed before the saver started (an impatient Enter while make demo builds, say)
    // was not meant for it, and would end it the moment it began.
    if (isatty(STDIN_FILENO)) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
    WatchInput(STDIN_FILENO, [] {
        char bytes[256];
        ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
                UnwatchInput(STDIN_FILENO); // the writer is gone: keep running until a signal
            }
            return;
        }
        if (std::memchr(bytes, '\n', static_cast<std::size_t>(count)) != nullptr) {
            PressKey(VK_RETURN);
        }
    });
}

} // namespace win16
