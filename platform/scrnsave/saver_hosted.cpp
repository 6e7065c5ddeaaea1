// Running in a window that a saver framework made. XScreenSaver and xsecurelock own the screen
// and its input: they make one window per monitor, start one copy of the saver in each, and end
// every copy with SIGTERM. Each copy shows the saver window in its framework window in place of
// a window of its own; the copy that takes the instance lock runs the program's saver
// procedure and with it the music and the companion, and every other copy keeps its window
// black with the library's default procedure alone, silent, until its SIGTERM.
#include "kernel/host.h"
#include "scrnsave/saver_library.h"
#include "user/backend.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace win16 {

int RunHostedSaver(const SaverArguments& arguments) {
    InstallStopSignals();
    // As in a window of its own: what the program says, such as a song that cannot play, goes
    // to standard error, which a framework keeps in its log.
    SetDebugOutput(DebugOutputToStandardError);
    if (!UseBackend(BackendKind::Hosted)) {
        std::fprintf(stderr, "%s: the saver framework's window is on a display, and none opens\n",
                     szAppName);
        return 1;
    }
    Backend& display = CurrentBackend();
    HostWindowId host = arguments.rootWindow ? display.RootWindowId() : arguments.hostWindow;
    std::optional<PixelSize> size = display.HostWindowSize(host);
    if (!size) {
        std::fprintf(stderr, "%s: there is no window 0x%lx on the display\n", szAppName, host);
        return 1;
    }

    // The same lock as a saver in a window of its own holds, so one saver per session plays,
    // whoever started it.
    InstanceLock lock(RootFolder() + "/kadenzo-saver.lock");
    bool playsMusic = lock.Held();
    if (lock.Result() == InstanceLock::State::Failed)
        std::fprintf(stderr, "%s: %s; this copy stays silent\n", szAppName, lock.Error().c_str());
    if (playsMusic) {
        // The companion, started by the saver procedure, draws in the same window.
        char id[2 + 2 * sizeof(HostWindowId) + 1];
        std::snprintf(id, sizeof id, "0x%lx", host);
        setenv("XSCREENSAVER_WINDOW", id, 1);
    }
    if (!RegisterSaverClass(playsMusic ? SCREENSAVERPROC : DefScreenSaverProc))
        return 1;
    BeginSaverRun();
    // Made hidden, shown once it knows its host window: the framework's window is visible
    // already, and a native window of our own must never appear.
    hMainWindow = CreateWindowEx(0, SaverClassName, "", WS_POPUP, 0, 0, size->width, size->height,
                                 0, 0, hMainInstance, nullptr);
    if (hMainWindow == 0) {
        std::fprintf(stderr, "%s: the saver window could not be made; nothing was started\n",
                     szAppName);
        return 1;
    }
    SetWindowInHostWindow(hMainWindow, host);
    ShowWindow(hMainWindow, SW_SHOW);
    if (StopSignal() != 0)
        EndOnStop(); // a stop came while WM_CREATE ran
    return RunSaverMessageLoop();
}

} // namespace win16
