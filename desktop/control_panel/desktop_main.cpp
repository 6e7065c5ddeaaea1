// kadenzo-desktop: the Desktop's screen-saver settings. See man kadenzo-desktop.
#include "control_panel/desktop_dialog.h"
#include "kernel/host.h"
#include "log/problem_log.h"
#include "program_options.h"
#include "user/backend.h"

#include <cstdlib>

namespace {

constexpr char Usage[] =
    "Usage: kadenzo-desktop [--help | --version]\n"
    "The Desktop's screen-saver settings: the screen saver that the idle timer starts (one of\n"
    "the *.SCR files of the Windows directory, or none) and its delay in minutes, with Test\n"
    "and Setup for the chosen saver. OK writes ScreenSaveActive and ScreenSaveTimeOut of\n"
    "WIN.INI and SCRNSAVE.EXE of SYSTEM.INI; kadenzo-idle takes them at once.\n"
    "The Windows root is $KADENZO_ROOT, or ~/.local/share/kadenzo.\n";

constexpr HINSTANCE Instance = 0x0F20;

} // namespace

int main(int argc, char** argv) {
    // A status comes back only when the options settle the run, so --help and --version end here,
    // before the kernel starts or a display is needed.
    if (auto status =
            win16::AnswerProgramOptions(argc, argv, "kadenzo-desktop", KADENZO_VERSION, Usage)) {
        return *status;
    }
    if (!win16::StartKernel()) {
        return 1;
    }
    // DialogBox below names its template only by number, so the resources that hold it must be
    // registered first.
    win16::RegisterModuleResources(DesktopResources);
    win16::SetHostProgramNames("Desktop", "kadenzo-desktop");
    if (!win16::UseBackend(win16::BackendKind::Fltk)) {
        // The hint fills %s only when DISPLAY is unset; a DISPLAY set to an unusable value, even
        // an empty one, gets the message without it.
        kadenzo::SayProblem("kadenzo-desktop: the dialog needs a display, and none can be "
                            "opened%s; nothing was changed\n",
                            std::getenv("DISPLAY") ? "" : " (DISPLAY is not set)");
        return 1;
    }
    int result = DialogBox(Instance, desktop_ids::DesktopDialog, 0, DESKTOPDLGPROC);
    // OK ends the dialog with TRUE and Cancel with FALSE, and both exit 0; only -1, a dialog that
    // could not be opened, exits 1.
    return result == -1 ? 1 : 0;
}
