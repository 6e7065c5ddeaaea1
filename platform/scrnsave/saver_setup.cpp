// Setup: the program's configuration dialog. Kept apart from the rest of the library because it
// is the only piece that needs the program's dialog procedure.
#include "kernel/host.h"
#include "kernel/root.h"
#include "log/problem_log.h"
#include "savers/hack_savers.h"
#include "scrnsave/saver_library.h"
#include "user/backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace win16 {

// The setup run ends with 0 once the dialog has been shown and closed, whether by OK or by
// Cancel; a dialog that cannot be shown is a failure the caller must hear of.
int RunSaverSetup(HWND owner) {
    // Nothing is written before the dialog can open: "nothing was changed" must hold.
    if (!UseBackend(BackendKind::Fltk)) {
        kadenzo::SayProblem(
            "%s: the setup dialog needs a display, and none can be opened%s; nothing "
            "was changed\n",
            szAppName, std::getenv("DISPLAY") ? "" : " (DISPLAY is not set)");
        return 1;
    }
    // The installed hacks and our own companions are offered as they are now: one installed or
    // removed since the root was prepared shows, or goes, without a step of the user's, and a
    // root made by an older release gains the companions of this one.
    for (const std::string& problem : SyncInstalledHackSavers(ProgramDirectory()).problems) {
        kadenzo::SayProblem("%s: %s\n", szAppName, problem.c_str());
    }
    return RunSetupDialog(owner);
}

int RunSetupDialog(HWND owner) {
    ClearProfileWriteFailure();
    int result = -1;
    if (RegisterDialogClasses(hMainInstance)) {
        result = DialogBox(hMainInstance, DLG_SCRNSAVECONFIGURE, owner, SCREENSAVERCONFIGUREDIALOG);
    }
    if (StopSignal() != 0) {
        return 0; // ended by a stop signal: cancelled, as the user's own Cancel is
    }
    if (result == -1) {
        kadenzo::SayProblem("%s: the setup dialog could not be made; nothing was changed\n",
                            szAppName);
        return 1;
    }
    // The dialog writes its settings and, as on Windows, does not look at the answer; the user
    // must still hear that OK stored nothing, and why.
    std::string failure = ProfileWriteFailure();
    if (!failure.empty()) {
        std::string text = "The settings could not be saved: " + failure + ".";
        kadenzo::SayProblem("%s: %s\n", szAppName, text.c_str());
        MessageBox(owner, text.c_str(), szAppName, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    return 0;
}

} // namespace win16
