// The saver window procedure: the window's life is the music run. Creation binds the driver,
// starts the first song, the timer and the companion saver; every tick feeds the driver; any
// key or mouse movement ends the run; destruction stops the music and frees the driver.
#include "shell/saver_window.h"

#include "common/settings_file.h"
#include "common/text_buffer.h"
#include "driver/music_driver.h"
#include "k3/control_ini.h"
#include "playback/playback.h"
#include "scrnsave/scrnsave.h"
#include "setup/companion_problem.h"
#include "win16.h"

#include <string>

HWND SaverWindow;
uint16_t TimerSet;

namespace {

constexpr UINT SaverTimerId = 1;
constexpr UINT SaverTimerInterval = 100; // milliseconds between playback ticks
constexpr const char* NoCompanion = control_ini::NothingChosen;
constexpr const char* CompanionRunFlag = " -s";
// The setting and " -s": 89 + 3 characters and the NUL.
constexpr std::size_t CompanionCommandSize = TextBufferSize + 3;

// WinExec's answers below 32, in the user's words, where the file itself looks fine.
const char* StartProblem(UINT code) {
    switch (code) {
    case 0:
    case 8:
        return "there is not enough memory";
    default:
        return "it cannot be started";
    }
}

// The same reason and fix that kadenzo-check and setup give for this setting.
void ReportCompanionProblem(char* command, UINT code) {
    command[lstrlen(command) - lstrlen(CompanionRunFlag)] = '\0';
    std::string why = CompanionProblem(command);
    if (why.empty()) {
        why = std::string(StartProblem(code)) + " (error " + std::to_string(code) + "); " +
              CompanionFix;
    }
    const std::string line = std::string(szAppName) + ": " + control_ini::CompanionKey + "=" +
                             command + " in " + control_ini::File + " cannot start: " + why + "\n";
    OutputDebugString(line.c_str());
}

// Every setting would read as nothing chosen; the user learns the one cause instead.
void ReportUnreadableSettings() {
    if (const std::string problem = SettingsFileProblem(false); !problem.empty()) {
        OutputDebugString((std::string(szAppName) + ": " + problem + "\n").c_str());
    }
}

void CreateSaver(HWND window) {
    SaverWindow = window;
    ReportUnreadableSettings();
    BindDriver(); // the saver runs whether or not music plays
    if (SetTimer(window, SaverTimerId, SaverTimerInterval, nullptr) != 0) {
        TimerSet = 1;
    }
    StartCompanionSaver(window);
}

void DestroySaver(HWND window) {
    if (TimerSet != 0) {
        KillTimer(window, SaverTimerId);
        TimerSet = 0;
    }
    ReleaseDriver();
}

} // namespace

// Also what the library calls for each silent copy in a saver framework's window, so that every
// monitor shows the companion; it keeps the result to end that companion should the copy take
// the music over.
extern "C" UINT StartCompanionSaver(HWND window) {
    char command[CompanionCommandSize];
    GetPrivateProfileString(control_ini::Section, control_ini::CompanionKey, NoCompanion, command,
                            static_cast<int>(TextBufferSize), control_ini::File);
    if (lstrcmp(command, NoCompanion) == 0 || command[0] == '\0') {
        return 0;
    }
    lstrcat(command, CompanionRunFlag);
    // A companion that cannot start is no reason to stop, but the user must learn why the
    // screen stays black.
    UINT started = WinExec(command, SW_SHOWNORMAL);
    if (started < 32) {
        ReportCompanionProblem(command, started);
    }
    SetFocus(window);
    return started;
}

extern "C" LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CreateSaver(window);
        break;
    case WM_TIMER:
        PlaybackTick();
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
        DestroyWindow(window);
        break;
    case WM_DESTROY:
        DestroySaver(window);
        break;
    default:
        break;
    }
    return DefScreenSaverProc(window, message, wParam, lParam);
}
