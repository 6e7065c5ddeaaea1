// The calls that address a dialog's controls by id, and procedure instances.
#include "user/dialogs/dialog.h"
#include "user/window/window_table.h"

using namespace win16;

// Finds a dialog's controls by id and passes text, check states and other messages on to them. The
// calls that take a dialog and an id all resolve it through GetDlgItem, which returns the first
// child window with that id, or 0. Only the low 16 bits of an id count, so 0xFFFF and -1 name the
// same control.
extern "C" HWND GetDlgItem(HWND dialog, int id) {
    for (HWND child : ChildWindows(dialog)) {
        const WindowRecord* record = FindWindowRecord(child);
        if (record != nullptr && (record->style & WS_CHILD) != 0 &&
            static_cast<int16_t>(record->id) == static_cast<int16_t>(id)) {
            return child;
        }
    }
    return 0;
}

// The id is sign-extended from 16 bits: a stored 0xFFFF comes back as -1.
extern "C" int GetDlgCtrlID(HWND control) {
    const WindowRecord* record = FindWindowRecord(control);
    return record != nullptr && (record->style & WS_CHILD) != 0 ? static_cast<int16_t>(record->id)
                                                                : 0;
}

extern "C" void SetDlgItemText(HWND dialog, int id, const char* text) {
    SendMessage(GetDlgItem(dialog, id), WM_SETTEXT, 0, PointerToParam(text));
}

extern "C" int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // Leaves an empty string if nothing answers WM_GETTEXT.
    buffer[0] = '\0';
    // The size is capped at 65535, so 70000 goes out as 65535.
    return static_cast<int>(SendMessage(GetDlgItem(dialog, id), WM_GETTEXT,
                                        static_cast<WPARAM>(size > 0xFFFF ? 0xFFFF : size),
                                        PointerToParam(buffer)));
}

extern "C" LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam,
                                      LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control != 0 ? SendMessage(control, message, wParam, lParam) : 0;
}

extern "C" void CheckDlgButton(HWND dialog, int id, UINT check) {
    SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0);
}

// A missing control reads as 0, unchecked.
extern "C" UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

extern "C" void CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    // Both ends are included: 10, 12 and 11 check 11 and clear 10 and 12. A checkId outside the
    // range clears them all.
    for (int id = firstId; id <= lastId; ++id) {
        CheckDlgButton(dialog, id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
    }
}

// Our procedures need no thunk to find their data segment: the instance is the procedure.
extern "C" FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) {
    return proc;
}

// MakeProcInstance allocates nothing, so nothing is released.
extern "C" void FreeProcInstance(FARPROC) {}
