// Inside the USER layer: the keyboard focus and the active top-level window.
#pragma once

#include "win16types.h"

namespace win16 {

// A top-level window was shown: it becomes the active window and, unless the focus already lies
// inside it, takes the focus.
void ActivateShownWindow(HWND window);
// A window is going away: the focus and the activation leave it without messages to it.
void ForgetDestroyedWindow(HWND window);

} // namespace win16
