// Inside the USER layer: the modal dialogs that DialogBox runs. A dialog is a window of the
// dialog class whose controls are windows of the built-in classes, made from the template in
// template order; its state lives here by handle from creation to destruction.
#pragma once

#include "user/dialog_units.h"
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

// The base units of a dialog's font. When dialogs are drawn on a display they are measured on the
// font the view draws with; without one they are those Windows 3.1 reports on a VGA screen. The
// model and the view both lay a dialog out with these, so the two never disagree.
BaseUnits DialogBaseUnits(const DialogTemplate& dialogTemplate);
// The only conversion from dialog units to pixels. The corners are mapped one by one, as
// MapDialogRect maps them, so controls that meet in dialog units meet in pixels and rounding
// never lets one overlap the next. A list box without LBS_NOINTEGRALHEIGHT is cut to whole
// lines of the font, and a drop-down combo box is one line high (its list drops below), as
// those controls make themselves on Windows.
RECT DialogItemRect(const DialogItemTemplate& item, BaseUnits units);
RECT DialogRect(const DialogTemplate& dialogTemplate, BaseUnits units);
// The next or previous control with WS_TABSTOP that is visible and enabled, after from (0: the
// first one); 0 when there is none.
enum class TabDirection { Forward, Backward };
HWND NextTabStop(HWND dialog, HWND from, TabDirection direction);

} // namespace win16
