// A companion shown alone in the saver's window, with no music: the desktop chose a hack or one
// of our companions as its saver, and such a program only draws in a window it is given. The
// screen, the grab and the end on input are the saver's, as in a run with music.
#include "kernel/kernel.h"
#include "log/problem_log.h"
#include "scrnsave/saver_library.h"

#include <string>

namespace win16 {
namespace {
std::string StagedCompanion;
} // namespace

void StageCompanion(const std::string& dosPath) {
    StagedCompanion = dosPath;
}

} // namespace win16

extern "C" LRESULT CompanionStageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    using win16::StagedCompanion;
    switch (message) {
    case WM_CREATE: {
        std::string command = StagedCompanion + " -s";
        UINT started = WinExec(command.c_str(), SW_SHOWNORMAL);
        if (started < 32) {
            kadenzo::SayProblem("%s: %s cannot start (error %u); the screen stays black\n",
                                szAppName, StagedCompanion.c_str(), started);
        }
        SetFocus(window);
        break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
        DestroyWindow(window);
        break;
    default:
        break;
    }
    return DefScreenSaverProc(window, message, wParam, lParam);
}
