// Running in a window that a saver framework made. XScreenSaver and xsecurelock own the screen
// and its input: they make one window per monitor, start one copy of the saver in each, and end
// every copy with SIGTERM. Each copy shows a saver window in its framework window in place of a
// window of its own, and each starts the companion to draw there, so every monitor shows it.
// The copy that holds the instance lock runs the program's saver procedure, and with it the
// music; every other copy keeps its window with the library's default procedure alone, silent,
// and waits for the lock. When the playing copy ends
// while the others run on (a framework cycling to a new run starts the new copies before the
// old ones have gone), the lock passes to one waiting copy, and that copy plays from then on.
#include "kernel/host.h"
#include "log/problem_log.h"
#include "scrnsave/saver_library.h"
#include "user/backend.h"
#include "user/window/event_wait.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace win16 {
namespace {

constexpr const char* SilentClassName = "KadenzoSilentSaverClass"; // the library's own

HostWindowId hostWindow = 0;
int handOver[2] = {-1, -1}; // the waiting thread writes a byte here once it holds the lock
UINT silentCompanion = 0;   // the companion a silent copy started, 32 or more when it did

// The companion, our own or any X11 hack, draws in the window named there.
void HandOverHostWindow() {
    InheritVariable(HostWindowVariable, FormatHostWindowId(hostWindow));
}

std::string LockPath() {
    return RootFolder() + "/kadenzo-saver.lock";
}

bool RegisterSilentClass() {
    WNDCLASS windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefScreenSaverProc;
    windowClass.hInstance = hMainInstance;
    windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = SilentClassName;
    return RegisterClass(&windowClass) != FALSE;
}

// A saver window of that class in the host window, made hidden and shown once it knows its host
// window: the framework's window is visible already, and a native window must never appear.
HWND ShowInHostWindow(const char* className) {
    std::optional<PixelSize> size = CurrentBackend().HostWindowSize(hostWindow);
    if (!size) {
        return 0;
    }
    HWND window = CreateWindowEx(0, className, "", WS_POPUP, 0, 0, size->width, size->height, 0, 0,
                                 hMainInstance, nullptr);
    if (window == 0) {
        return 0;
    }
    SetWindowInHostWindow(window, hostWindow);
    ShowWindow(window, SW_SHOW);
    return window;
}

// The playing copy: the companion, which the saver procedure starts, draws in the same window.
HWND StartMusic() {
    HandOverHostWindow();
    if (!RegisterSaverClass()) {
        return 0;
    }
    return ShowInHostWindow(SaverClassName);
}

void TakeOverMusic() {
    if (StopSignal() != 0) {
        return; // ending anyway
    }
    HWND silent = hMainWindow;
    ShowWindow(silent, SW_HIDE); // it lets go of the host window; it is never shown again
    // The saver procedure starts a companion of its own, and two must not draw in one window.
    if (silentCompanion >= 32) {
        EndProgram(silentCompanion);
        silentCompanion = 0;
    }
    HWND music = StartMusic();
    if (music == 0) {
        ShowWindow(silent, SW_SHOW); // silent it stays
        silentCompanion = StartCompanionSaver(silent);
        return;
    }
    hMainWindow = music;
}

// A blocking flock on a thread of its own costs nothing while it waits; the kernel hands the
// lock to one waiter when the holder ends. The descriptor is never closed, so the lock is held
// until this process ends, however it ends.
void WaitForTheMusic() {
    if (pipe2(handOver, O_CLOEXEC | O_NONBLOCK) != 0) {
        return; // silent to the end
    }
    WatchInput(handOver[0], [] {
        char byte;
        if (read(handOver[0], &byte, 1) != 1) {
            return;
        }
        UnwatchInput(handOver[0]);
        TakeOverMusic();
    });
    std::thread([path = LockPath(), ready = handOver[1]] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr); // the stop signals belong to the main thread
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return;
        }
        int locked;
        do {
            locked = flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            return;
        }
        char byte = 1;
        [[maybe_unused]] ssize_t written = write(ready, &byte, 1);
    }).detach();
}

} // namespace

int RunHostedSaver(const SaverArguments& arguments) {
    InstallStopSignals();
    // As in a window of its own: what the program says, such as a song that cannot play, goes
    // to standard error, which a framework keeps in its log.
    SetDebugOutput(DebugOutputToProblemLog);
    if (!UseBackend(BackendKind::Hosted)) {
        kadenzo::SayProblem("%s: the saver framework's window is on a display, and none opens\n",
                            szAppName);
        return 1;
    }
    hostWindow = arguments.rootWindow ? CurrentBackend().RootWindowId() : arguments.hostWindow;
    if (!CurrentBackend().HostWindowSize(hostWindow)) {
        kadenzo::SayProblem("%s: there is no window 0x%lx on the display\n", szAppName, hostWindow);
        return 1;
    }

    // The same lock as a saver in a window of its own holds, so one saver per session plays,
    // whoever started it.
    InstanceLock lock(LockPath());
    bool playsMusic = lock.Held();
    if (lock.Result() == InstanceLock::State::Failed) {
        kadenzo::SayProblem("%s: %s; this copy stays silent\n", szAppName, lock.Error().c_str());
    }
    BeginSaverRun();
    if (playsMusic) {
        hMainWindow = StartMusic();
    } else if (RegisterSilentClass()) {
        hMainWindow = ShowInHostWindow(SilentClassName);
        if (hMainWindow != 0) {
            HandOverHostWindow();
            silentCompanion = StartCompanionSaver(hMainWindow);
        }
        if (hMainWindow != 0 && lock.Result() == InstanceLock::State::HeldElsewhere) {
            WaitForTheMusic();
        }
    }
    return RunSaverWindow();
}

} // namespace win16
