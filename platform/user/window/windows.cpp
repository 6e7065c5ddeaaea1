// Window creation and destruction, and the plain window properties.
#include "user/backend.h"
#include "user/far_pointer.h"
#include "user/window/focus.h"
#include "user/window/timers.h"
#include "user/window/window_table.h"

#include <cstring>

namespace win16 {
// Creates, shows, enables and destroys windows whose state lives in the records of the window
// table. Operations look a record up by its handle, change it, and tell the window's procedure
// through SendMessage or the display through CurrentBackend. A procedure may destroy windows while
// it runs, so CreateWindowEx and ShowWindow look the handle up again after a message. Destruction
// takes three passes over the window and everything it parents or owns: mark, send WM_DESTROY,
// free.
void DropPostedMessagesFor(HWND window); // message_queue.cpp

namespace {

bool IsTopLevel(const WindowRecord& record) {
    return (record.style & WS_CHILD) == 0;
}

// WM_DESTROY reaches the window first and then its children, while all of them still exist,
// so a parent can still read its controls while it is being destroyed.
void SendDestroyMessages(HWND window) {
    SendMessage(window, WM_DESTROY, 0, 0);
    for (HWND child : ChildWindows(window)) {
        SendDestroyMessages(child);
    }
}

// Runs over the whole tree before the first WM_DESTROY goes out. DestroyWindow returns FALSE for a
// marked window and CreateWindowEx refuses it as a parent, so no handler can add a window to a
// tree that is being taken down.
void MarkDestroying(HWND window) {
    if (WindowRecord* record = FindWindowRecord(window)) {
        record->destroying = true;
    }
    for (HWND child : ChildWindows(window)) {
        MarkDestroying(child);
    }
}

// Handles are freed children first, so no window outlives its parent.
void FreeWindows(HWND window) {
    for (HWND child : ChildWindows(window)) {
        FreeWindows(child);
    }
    // Timers and posted messages refer to the window by handle only, so they must go before the
    // number can be given out again.
    KillWindowTimers(window);
    DropPostedMessagesFor(window);
    ForgetDestroyedWindow(window);
    CurrentBackend().WindowDestroyed(window);
    // The record goes last, so the handle still resolves while the focus code and the backend let
    // go of it.
    RemoveWindowRecord(window);
}

} // namespace

// Undoes the PointerToParam of CreateWindowEx for a WM_CREATE handler. The structure is a local
// variable there, so the pointer must not be kept once the message has returned.
const CREATESTRUCT* CreateParams(LPARAM lParam) {
    return static_cast<const CREATESTRUCT*>(ParamToPointer(lParam));
}

} // namespace win16

using namespace win16;

// All refusals come before AddWindowRecord, so a failed check leaves no record behind.
extern "C" HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName,
                               DWORD style, int x, int y, int width, int height, HWND parent,
                               HMENU menu, HINSTANCE instance, void* param) {
    const WindowClassRecord* windowClass = FindWindowClass(className);
    if (windowClass == nullptr) {
        return 0;
    }
    WindowRecord* parentRecord = FindWindowRecord(parent);
    if (parent != 0 && (parentRecord == nullptr || parentRecord->destroying)) {
        return 0;
    }
    if ((style & WS_CHILD) != 0 && parentRecord == nullptr) {
        return 0; // a child window needs a parent
    }

    WindowRecord& record = AddWindowRecord();
    HWND window = record.handle;
    // Copied before any message is sent: windowClass points into the table's vector, whose
    // elements may move if the procedure registers another class.
    record.windowClass = *windowClass;
    record.procedure = windowClass->procedure;
    record.parent = parent;
    // ShowWindow returns early when the state does not change, so with the bit already set it
    // would skip WM_SHOWWINDOW and the backend.
    record.style = style & ~WS_VISIBLE; // made visible after WM_CREATE, as in Windows
    record.exStyle = exStyle;
    // Positions and sizes keep their low 16 bits: 40000 is stored as -25536.
    record.x = static_cast<int16_t>(x);
    record.y = static_cast<int16_t>(y);
    record.width = static_cast<int16_t>(width);
    record.height = static_cast<int16_t>(height);
    record.id = (style & WS_CHILD) != 0 ? menu : 0;
    record.instance = instance;
    record.text = windowName != nullptr ? windowName : "";

    CREATESTRUCT create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cy = static_cast<int16_t>(height);
    create.cx = static_cast<int16_t>(width);
    create.y = static_cast<int16_t>(y);
    create.x = static_cast<int16_t>(x);
    create.style = style;
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    LRESULT created = SendMessage(window, WM_CREATE, 0, PointerToParam(&create));
    if (FindWindowRecord(window) == nullptr) {
        return 0; // the procedure destroyed its own window during creation
    }
    // A result of -1 from WM_CREATE refuses the window, which then gets the full teardown,
    // WM_DESTROY included.
    if (created == -1) {
        DestroyWindow(window);
        return 0;
    }
    if ((style & WS_VISIBLE) != 0) {
        ShowWindow(window, SW_SHOW);
    }
    // Showing the window sends messages too, and a handler may have destroyed it.
    return FindWindowRecord(window) != nullptr ? window : 0;
}

extern "C" BOOL DestroyWindow(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr || record->destroying) {
        return FALSE;
    }
    // The display drops the window before the handlers run. No WM_SHOWWINDOW is sent and the style
    // bit stays set.
    if (IsTopLevel(*record) && (record->style & WS_VISIBLE) != 0) {
        CurrentBackend().WindowHidden(window);
    }
    MarkDestroying(window);
    SendDestroyMessages(window);
    FreeWindows(window);
    return TRUE;
}

// Still true while WM_DESTROY is being handled, as in Windows; false once DestroyWindow returns.
extern "C" BOOL IsWindow(HWND window) {
    return FindWindowRecord(window) != nullptr ? TRUE : FALSE;
}

// For a popup this is its owner, since both share one field.
extern "C" HWND GetParent(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    return record != nullptr ? record->parent : 0;
}

// The result is the earlier visibility, not success: showing a hidden window returns FALSE.
extern "C" BOOL ShowWindow(HWND window, int cmdShow) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr) {
        return FALSE;
    }
    bool wasVisible = (record->style & WS_VISIBLE) != 0;
    bool show = cmdShow != SW_HIDE;
    if (show == wasVisible) {
        return wasVisible ? TRUE : FALSE;
    }
    // Sent before the style changes, so the handler still finds the old visibility in the record.
    SendMessage(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    record = FindWindowRecord(window);
    if (record == nullptr) {
        return wasVisible ? TRUE : FALSE;
    }
    if (show) {
        record->style |= WS_VISIBLE;
    } else {
        record->style &= ~WS_VISIBLE;
    }
    // For a child only the style bit changes; the backend hears of top-level windows alone.
    if (IsTopLevel(*record)) {
        if (show) {
            CurrentBackend().WindowShown(window);
            ActivateShownWindow(window);
        } else {
            CurrentBackend().WindowHidden(window);
        }
    }
    return wasVisible ? TRUE : FALSE;
}

extern "C" BOOL IsWindowVisible(HWND window) {
    // Visible means this window and every parent up to the top have the style.
    for (WindowRecord* record = FindWindowRecord(window); record != nullptr;
         record = FindWindowRecord(record->parent)) {
        if ((record->style & WS_VISIBLE) == 0) {
            return FALSE;
        }
        // The walk ends at the first window without WS_CHILD, so a hidden owner does not make its
        // popup invisible.
        if (IsTopLevel(*record)) {
            return TRUE;
        }
    }
    return FALSE;
}

// Returns whether the window was disabled before the call; a call that changes nothing sends no
// WM_ENABLE.
extern "C" BOOL EnableWindow(HWND window, BOOL enable) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr) {
        return FALSE;
    }
    bool wasDisabled = (record->style & WS_DISABLED) != 0;
    if (enable != FALSE && wasDisabled) {
        record->style &= ~WS_DISABLED;
    } else if (enable == FALSE && !wasDisabled) {
        record->style |= WS_DISABLED;
    } else {
        return wasDisabled ? TRUE : FALSE;
    }
    // Only focus on this very window is dropped; focus on one of its children stays.
    if (enable == FALSE && GetFocus() == window) {
        SetFocus(0);
    }
    SendMessage(window, WM_ENABLE, enable != FALSE ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

extern "C" BOOL IsWindowEnabled(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    return record != nullptr && (record->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

extern "C" void InvalidateRect(HWND window, const RECT*, BOOL) {
    if (FindWindowRecord(window) != nullptr) {
        // The rectangle and the erase flag are ignored: the backend is told only which top-level
        // window to redraw.
        CurrentBackend().WindowInvalidated(TopLevelWindow(window));
    }
}

extern "C" int GetWindowText(HWND window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // Emptied first, so the caller reads an empty string even when the handle is unknown and
    // SendMessage returns 0.
    buffer[0] = '\0';
    return static_cast<int>(SendMessage(window, WM_GETTEXT,
                                        static_cast<WPARAM>(size > 0xFFFF ? 0xFFFF : size),
                                        PointerToParam(buffer)));
}

extern "C" BOOL SetWindowText(HWND window, const char* text) {
    // An unknown handle gives FALSE, because SendMessage then returns 0.
    return SendMessage(window, WM_SETTEXT, 0, PointerToParam(text)) != 0 ? TRUE : FALSE;
}

void win16::SetWindowRenderedElsewhere(HWND window) {
    if (WindowRecord* record = FindWindowRecord(window)) {
        record->renderedElsewhere = true;
    }
}

void win16::SetWindowInHostWindow(HWND window, HostWindowId host) {
    if (WindowRecord* record = FindWindowRecord(window)) {
        record->hostWindow = host;
    }
}
