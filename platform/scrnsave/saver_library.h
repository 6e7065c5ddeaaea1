// Inside the screen-saver library: its pieces, one file each, and the state they share.
#pragma once

#include "scrnsave/scrnsave.h"
#include "user/host_window_id.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace win16 {

// How long a companion has to end on SIGTERM before it is killed: long enough to let go of the
// display cleanly, short enough that the saver's end is not held up.
constexpr auto CompanionGrace = std::chrono::milliseconds(500);

// WM_CLASS of every window of the saver: "kadenzo-saver", "Kadenzo-saver" (in the README and the
// man page, for window manager rules). WM_NAME is the saver's name, szAppName.
constexpr const char* SaverResourceName = "kadenzo-saver";

enum class SaverMode {
    Run,
    SetupOwned,
    SetupUnowned,
    Help,
    Version,
    Check,
    End,
    Hosted,
    BadArguments
};

// The whole command-line text, compared without regard to case with "/s", "-s", "s" (run) and
// "/c", "-c", "c" (setup owned by the active window); any other text, the empty one included,
// opens setup without an owner. "--help" (or "-h"), "--version", "--check" and "--end", exactly so,
// ask what a Linux program answers; Windows never passed any of them (a Control Panel passes /s, /c
// or nothing), so no Windows argument changes its meaning.
SaverMode ParseSaverCommandLine(const char* text);
// What --help and --version print.
void PrintSaverHelp(std::FILE* to);
void PrintSaverVersion(std::FILE* to);
// --check: runs kadenzo-check from the saver's own folder and gives its exit status.
int RunSaverCheck(const std::string& programFolder);
// --end: ends the saver that runs with /s on this root (SIGTERM, killed after a grace) and comes
// back once it has gone; 0 also when none runs, 1 when it could not be ended.
int EndRunningSaver();
// The command-line text that Windows would have passed: the arguments joined by single blanks.
std::string JoinArguments(int argc, char** argv);

// What a saver framework asks for. XScreenSaver and xsecurelock make the window the saver draws
// in and say which one by -window-id or $XSCREENSAVER_WINDOW; -root without either means the
// root window itself.
struct SaverArguments {
    SaverMode mode = SaverMode::SetupUnowned;
    bool rootWindow = false;     // Hosted: in the root window of the display
    HostWindowId hostWindow = 0; // Hosted, not rootWindow: in this window
    std::string error;           // BadArguments: what is wrong, in a sentence
};

// The framework's arguments are -root, --root, -window, -window-id ID (and the same with two
// dashes); given any of them, every argument must be one. An empty command line with
// $XSCREENSAVER_WINDOW set (windowVariable, nullptr when unset) also runs in that window, as
// xsecurelock starts its savers. Any other command line is the Windows one.
SaverArguments ParseSaverArguments(int argc, char** argv, const char* windowVariable);

// The class "WindowsScreenSaverClass" (once), and the full-screen, topmost, black saver window.
// The procedure is the program's SCREENSAVERPROC, or the library's own for a companion shown
// alone (CompanionStageProc).
[[nodiscard]] bool RegisterSaverClass(WNDPROC procedure = SCREENSAVERPROC);
HWND CreateSaverWindow(WNDPROC procedure = SCREENSAVERPROC);
// The saver's window with a companion and no music, as the desktop shows a companion chosen as
// its saver: the companion (a DOS path, started with " -s" to draw in the window) and the input
// that ends it, as SCREENSAVERPROC has them.
void StageCompanion(const std::string& dosPath);
extern "C" LRESULT CompanionStageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int RunScreenSaver();
// In a window of a saver framework: see saver_hosted.cpp.
int RunHostedSaver(const SaverArguments& arguments);
// The saver window a run has just made (hMainWindow), until the quit message; the exit code.
// With no window, a message and 1; a stop that came while WM_CREATE ran ends the window at once.
int RunSaverWindow();
int RunSaverSetup(HWND owner);
// The setup dialog on the backend in use, and a message box when OK could not store the
// settings; what RunSaverSetup runs once it has a display.
int RunSetupDialog(HWND owner);
int ScreenSaverMain(int argc, char** argv);

// One instance at a time: an exclusive lock on a file in the Windows root, held for as long as
// the object lives and released by the host when the process ends, however it ends.
class InstanceLock {
  public:
    enum class State {
        Held,          // ours
        HeldElsewhere, // another saver runs
        Failed,        // the lock file cannot be made or locked: Error() says why
    };
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool Held() const { return state_ == State::Held; }
    State Result() const { return state_; }
    // "cannot create the lock file PATH: REASON", the reason as the system gives it.
    const std::string& Error() const { return error_; }

  private:
    int fd_ = -1;
    State state_ = State::Failed;
    std::string error_;
};

// SIGTERM, SIGINT, SIGHUP and SIGPIPE end the saver, and setup, cleanly at any moment: the
// handler only writes a byte to a pipe, and the message loop then destroys the saver window
// (or, with no saver window, posts the quit message that cancels every dialog). Installed first
// thing; a second call does nothing.
void InstallStopSignals();
// The stop signal received so far, 0 for none.
int StopSignal();
// What the loop does on a stop. A saver run calls BeginSaverRun before it makes its window, and
// EndOnStop itself once the window exists if StopSignal() says a stop came meanwhile.
void EndOnStop();
void BeginSaverRun();
// With no display: Enter on stdin (a terminal or a pipe) is a key press for the saver window.
void WatchStdinForEnter();

} // namespace win16
