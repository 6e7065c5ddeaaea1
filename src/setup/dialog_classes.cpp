// The setup dialog uses only the built-in control classes, so there is nothing to register and
// the library always goes on to show the dialog.
#include "scrnsave/scrnsave.h"

extern "C" BOOL RegisterDialogClasses(HINSTANCE) {
    return TRUE;
}
