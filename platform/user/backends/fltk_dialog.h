// Inside the USER layer: the FLTK views of dialogs and message boxes, which the FLTK backend
// offers through the backend interface. Nothing else calls them.
#pragma once

#include "user/dialogs/dialog.h"

#include <optional>
#include <string>

namespace win16::fltk_view {

BaseUnits DialogUnits(const DialogTemplate& dialogTemplate);
// Made when the dialog is shown, kept in step with the controls after every message, gone when
// the dialog is destroyed. Every open view is synced, not only one dialog's: a dialog's messages
// may change the controls of the dialog beneath it (the song chooser fills the setup dialog's
// fields).
void OpenDialog(HWND dialog, const DialogState& state);
void SyncDialogs();
void CloseDialog(HWND dialog);
std::optional<std::string> EditText(HWND control);
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);

} // namespace win16::fltk_view
