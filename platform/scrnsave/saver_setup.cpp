// Setup: the program's configuration dialog. Kept apart from the rest of the library because it
// is the only piece that needs the program's dialog procedure.
#include "scrnsave/saver_library.h"
#include "user/backend.h"

#include <cstdio>

namespace win16 {

int RunSaverSetup(HWND owner) {
    if (!UseBackend(BackendKind::Fltk))
        std::fprintf(stderr, "%s: no display for the setup dialog\n", szAppName);
    if (!RegisterDialogClasses(hMainInstance))
        return 0;
    DialogBox(hMainInstance, DLG_SCRNSAVECONFIGURE, owner, SCREENSAVERCONFIGUREDIALOG);
    return 0;
}

} // namespace win16
