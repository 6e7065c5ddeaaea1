// Running the saver: the class, the full-screen window and the message loop.
#include "kernel/host.h"
#include "kernel/root.h"
#include "log/problem_log.h"
#include "scrnsave/saver_library.h"
#include "user/backend.h"
#include "user/companion_picture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace win16 {
namespace {
bool classRegistered = false;
// How long keys still held when the saver ends are waited for, so that the rest of a chord
// reaches nothing else; a key held longer is let go all the same.
constexpr auto KeyReleasePatience = std::chrono::seconds(3);
} // namespace

bool RegisterSaverClass(WNDPROC procedure) {
    if (classRegistered) {
        return true;
    }
    WNDCLASS windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_SAVEBITS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = hMainInstance;
    windowClass.hIcon = ID_APP;
    windowClass.hCursor = 0; // no cursor over the saver
    windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = SaverClassName;
    classRegistered = RegisterClass(&windowClass) != FALSE;
    return classRegistered;
}

namespace {
std::unique_ptr<CompanionPicture> picture;

// On a screen that is no window (a Wayland session), the companion draws into a picture feed
// that it inherits, and the backend shows it on every output. Without one the saver still runs,
// black, with its music: the screen and the input are what must not fail.
void HandDownPicture(const std::vector<picture_feed::Size>& outputs) {
    std::string why;
    picture = CompanionPicture::Create(outputs, &why);
    if (picture == nullptr) {
        kadenzo::SayProblem("%s: %s; the companion is not shown\n", szAppName, why.c_str());
        return;
    }
    InheritDescriptor(picture_feed::EnvironmentName, picture->Descriptor());
    // An X hack draws on an X server of its own whose frames the bridge copies into the feed.
    const std::string bridge = ProgramDirectory() + "/kadenzo-xbridge";
    if (access(bridge.c_str(), X_OK) == 0) {
        StartHacksThrough(bridge);
    }
    CurrentBackend().ShowPicture(picture.get());
}

void EndPicture() {
    if (picture == nullptr) {
        return;
    }
    CurrentBackend().ShowPicture(nullptr);
    InheritDescriptor(picture_feed::EnvironmentName, -1);
    StartHacksThrough("");
    picture.reset();
}

// The screen and its input are the saver's before anything starts: a screen that showed while
// keys went on to the window behind it would pass on what the user types, unseen. The companion
// is given the same window to draw in, as every X11 saver takes one, so there is one window on
// the screen, holding the focus and the grab, and no window manager can put anything between.
bool OwnTheScreen() {
    std::string why;
    std::optional<HostWindowId> screen = CurrentBackend().OwnScreen(&why);
    if (!screen) {
        kadenzo::SayProblem("%s: %s; the saver did not start, rather than show a screen that "
                            "lets keys through to other programs\n",
                            szAppName, why.c_str());
        return false;
    }
    if (std::optional<std::vector<picture_feed::Size>> outputs =
            CurrentBackend().PictureOutputs()) {
        HandDownPicture(*outputs);
        return true;
    }
    if (*screen == 0) {
        return true; // no X window, and no picture feed either: the companion has nowhere to draw
    }
    InheritVariable(HostWindowVariable, FormatHostWindowId(*screen));
    return true;
}
} // namespace

HWND CreateSaverWindow(WNDPROC procedure) {
    if (!RegisterSaverClass(procedure)) {
        return 0;
    }
    return CreateWindowEx(WS_EX_TOPMOST, SaverClassName, "", WS_POPUP | WS_VISIBLE, 0, 0,
                          GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0, 0,
                          hMainInstance, nullptr);
}

int RunScreenSaver() {
    InstanceLock lock(RootFolder() + "/kadenzo-saver.lock");
    if (lock.Result() == InstanceLock::State::HeldElsewhere) {
        kadenzo::SayProblem("%s: already running\n", szAppName);
        return 0;
    }
    if (lock.Result() == InstanceLock::State::Failed) {
        kadenzo::SayProblem("%s: %s, so one saver at a time cannot be kept; nothing was started\n",
                            szAppName, lock.Error().c_str());
        return 1;
    }
    // A window handed down by a framework that started us is not ours to draw in here, nor the
    // companion's.
    InheritVariable(HostWindowVariable, std::nullopt);
    // The desktop chose a companion as its saver: it shows here alone, and nothing it starts
    // hears of that choice.
    std::string companionOnly;
    if (const char* alone = std::getenv(CompanionOnlyVariable); alone != nullptr && *alone) {
        companionOnly = alone;
    }
    InheritVariable(CompanionOnlyVariable, std::nullopt);
    BeginSaverRun();
    // What the program tells its debug output, such as a song that cannot play, is for the
    // user who started the saver from a terminal.
    SetDebugOutput(DebugOutputToProblemLog);
    // On a Wayland session the screen is the compositor's own surfaces, above its panels and
    // with its input; an X window under XWayland could be neither. X stays the way where no
    // compositor answers.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0' && UseBackend(BackendKind::Wayland)) {
        if (!OwnTheScreen()) {
            return 1;
        }
    } else if (!UseBackend(BackendKind::Fltk)) {
        kadenzo::SayProblem("%s: no display; running without a window, press Enter to end\n",
                            szAppName);
        WatchStdinForEnter();
    } else if (!OwnTheScreen()) {
        return 1;
    }

    if (!companionOnly.empty()) {
        StageCompanion(companionOnly);
        hMainWindow = CreateSaverWindow(CompanionStageProc);
    } else {
        hMainWindow = CreateSaverWindow();
    }
    return RunSaverWindow();
}

int RunSaverWindow() {
    if (hMainWindow == 0) {
        kadenzo::SayProblem("%s: the saver window could not be made; nothing was started\n",
                            szAppName);
        return 1;
    }
    if (StopSignal() != 0) {
        EndOnStop(); // a stop came while WM_CREATE ran
    }
    MSG msg{};
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    hMainWindow = 0;
    // What the saver started ends with it: a companion left drawing would cover the user's
    // screen after the saver has gone. The window's end has ended what it knew of; this is for
    // whatever came later.
    EndStartedPrograms(CompanionGrace);
    EndPicture();
    CurrentBackend().ReleaseScreen(KeyReleasePatience);
    return static_cast<int>(msg.wParam);
}

} // namespace win16
