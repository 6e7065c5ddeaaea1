// What the layer offers tests (and the headless program) around dialogs: a driver that runs each
// modal dialog without a display, user input to its controls, and a record of the message
// boxes shown. None of it is part of the Win16 calls; the program itself never uses it.
#pragma once

#include "win16types.h"

#include <functional>
#include <string>
#include <vector>

namespace win16 {

// Without a display, DialogBox calls the driver once the dialog is initialised and shown. The
// driver plays the user: it sends input (below) and messages until the dialog ends. Whatever it
// posts is delivered after it returns. A dialog that has still not ended then ends with -1, so a
// headless run never waits for input that cannot come. Nested dialogs call the driver again.
using DialogDriver = std::function<void(HWND dialog, UINT templateId)>;
void SetDialogDriver(DialogDriver driver); // an empty driver: every dialog ends with -1

// User input, handled exactly as a click or key on the display is.
void ClickDlgItem(HWND dialog, int id);                      // a button
void TypeDlgItemText(HWND dialog, int id, const char* text); // an edit field's whole text
void PickDlgItem(HWND dialog, int id, int index);            // a list or combo box item
void DoubleClickDlgItem(HWND dialog, int id, int index);     // a list box item
void PressDialogKey(HWND dialog, WPARAM virtualKey);         // Return, Escape or Tab

// Whether the modal dialog has ended, and with which result.
bool DialogEnded(HWND dialog);

struct ShownMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
// Every message box since the last Clear, in order. Without a display a box is only recorded and
// answers at once with its first button (IDOK for MB_OK).
const std::vector<ShownMessageBox>& ShownMessageBoxes();
void ClearShownMessageBoxes();

} // namespace win16
