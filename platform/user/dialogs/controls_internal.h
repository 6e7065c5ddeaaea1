// Inside the control classes: what their procedures share.
#pragma once

#include "user/dialogs/controls.h"

namespace win16 {

// The control's state: made at WM_CREATE, dropped at WM_DESTROY (then nullptr).
ControlState* ControlStateFor(HWND control, UINT message, LPARAM lParam, ControlKind kind);
// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH on state.text; false for any other message.
bool HandleTextMessage(ControlState& state, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT* result);
// The text messages on state.text, and DefWindowProc for every other message.
LRESULT TextOrDefaultProc(HWND control, ControlState& state, UINT message, WPARAM wParam,
                          LPARAM lParam);

} // namespace win16
