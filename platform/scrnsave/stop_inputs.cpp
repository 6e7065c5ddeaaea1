// The two outside ways to end a saver that has no key or mouse to end it: a stop signal, and
// Enter on stdin when there is no display. Both become a key press for the saver window, so
// the saver ends exactly as it does on a key: WM_DESTROY runs and the music stops at once.
#include "scrnsave/saver_library.h"
#include "user/event_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win16 {
namespace {

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(stopPipe[1], &byte, 1);
    errno = saved;
}

void PressKey(WPARAM key) {
    if (hMainWindow != 0)
        PostMessage(hMainWindow, WM_KEYDOWN, key, 1);
}

} // namespace

void InstallStopSignals() {
    if (stopPipe[0] >= 0)
        return;
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    WatchInput(stopPipe[0], [] {
        char bytes[64];
        while (read(stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        PressKey(VK_ESCAPE);
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void WatchStdinForEnter() {
    struct stat info {};
    if (fstat(STDIN_FILENO, &info) != 0)
        return; // no stdin at all: run until a signal
    if (!isatty(STDIN_FILENO) && !S_ISFIFO(info.st_mode))
        return; // a file or /dev/null would end the saver at once; only a person presses Enter
    WatchInput(STDIN_FILENO, [] {
        char bytes[256];
        ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            if (count == 0 || (errno != EINTR && errno != EAGAIN))
                UnwatchInput(STDIN_FILENO); // the writer is gone: keep running until a signal
            return;
        }
        if (std::memchr(bytes, '\n', static_cast<std::size_t>(count)) != nullptr)
            PressKey(VK_RETURN);
    });
}

} // namespace win16
