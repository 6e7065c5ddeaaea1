// Setup: the program's configuration dialog. Kept apart from the rest of the library because it
// is the only piece that needs the program's dialog procedure.
#include "scrnsave/saver_library.h"
#include "user/backend.h"

#include <cstdio>
#include <cstdlib>

namespace win16 {

// The setup run ends with 0 once the dialog has been shown and closed, whether by OK or by
// Cancel; a dialog that cannot be shown is a failure the caller must hear of.
int RunSaverSetup(HWND owner) {
    if (!UseBackend(BackendKind::Fltk)) {
        std::fprintf(stderr,
                     "%s: the setup dialog needs a display, and none can be opened%s; nothing "
                     "was changed\n",
                     szAppName, std::getenv("DISPLAY") ? "" : " (DISPLAY is not set)");
        return 1;
    }
    if (!RegisterDialogClasses(hMainInstance) ||
        DialogBox(hMainInstance, DLG_SCRNSAVECONFIGURE, owner, SCREENSAVERCONFIGUREDIALOG) == -1) {
        std::fprintf(stderr, "%s: the setup dialog could not be made; nothing was changed\n",
                     szAppName);
        return 1;
    }
    return 0;
}

} // namespace win16
