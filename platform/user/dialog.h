// Inside the USER layer: the modal dialogs that DialogBox runs. A dialog is a window of the
// dialog class whose controls are windows of the built-in classes, made from the template in
// template order; its state lives here by handle from creation to destruction.
#pragma once

#include "user/resources.h"
#include "user/user.h"

#include <vector>

namespace win16 {

constexpr const char* DialogClassName = "#32770";

struct DialogState {
    const DialogTemplate* dialogTemplate = nullptr;
    DLGPROC procedure = nullptr;
    std::vector<HWND> controls; // in template order
    bool ended = false;
    int result = 0;
};

DialogState* FindDialog(HWND dialog);

// Dialog units to pixels, from the average character width and the height of the dialog's font.
struct BaseUnits {
    int width;
    int height;
};
BaseUnits DialogBaseUnits(const DialogTemplate& dialogTemplate);

// The next or previous control with WS_TABSTOP that is visible and enabled, after from (0: the
// first one); 0 when there is none.
HWND NextTabStop(HWND dialog, HWND from, bool backwards);

// The FLTK view of a dialog: made when the dialog is shown with a display, kept in step with the
// controls after every message, gone when the dialog is destroyed.
void OpenDialogView(HWND dialog);
void SyncDialogView(HWND dialog);
void CloseDialogView(HWND dialog);

} // namespace win16
