/*
 * Holds the program's one focus window and one active window. SetFocus sends its messages
 * synchronously, and their handlers may call it again, so it stores the new focus before the first
 * message and checks it afterwards. ForgetDestroyedWindow clears either handle without sending
 * messages.
 */
#include "user/window/focus.h"

#include "user/backend.h"
#include "user/window/window_table.h"

namespace win16 {
namespace {

HWND focus = 0;
HWND active = 0;

// Climbs from the window itself through its parents and stops at the first one without WS_CHILD,
// so a popup is not inside its parent.
bool Inside(HWND window, HWND ancestor) {
    for (WindowRecord* record = FindWindowRecord(window); record != nullptr;
         record = FindWindowRecord(record->parent)) {
        if (record->handle == ancestor) {
            return true;
        }
        if ((record->style & WS_CHILD) == 0) {
            return false;
        }
    }
    return false;
}

} // namespace

void ActivateShownWindow(HWND window) {
    active = window;
    if (focus == 0 || !Inside(focus, window)) {
        SetFocus(window);
    }
}

void ForgetDestroyedWindow(HWND window) {
    if (focus == window) {
        focus = 0;
        CurrentBackend().FocusChanged(0);
    }
    if (active == window) {
        active = 0;
    }
}

} // namespace win16

using namespace win16;

extern "C" HWND SetFocus(HWND window) {
    HWND previous = focus;
    if (window != 0) {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr || record->destroying) {
            return 0;
        }
    }
    if (window == previous) {
        return previous;
    }
    focus = window;
    if (previous != 0) {
        SendMessage(previous, WM_KILLFOCUS, window, 0);
    }
    // If the WM_KILLFOCUS handler moved the focus elsewhere, this window gets no WM_SETFOCUS and
    // the active window stays as the nested call left it.
    if (focus == window && window != 0) {
        HWND top = TopLevelWindow(window);
        if (top != 0) {
            active = top;
        }
        SendMessage(window, WM_SETFOCUS, previous, 0);
    }
    CurrentBackend().FocusChanged(focus);
    return previous;
}

extern "C" HWND GetFocus() {
    return focus;
}

extern "C" HWND GetActiveWindow() {
    return active;
}
