// DialogBox and EndDialog: a dialog made from its template, WM_INITDIALOG, and the modal loop
// that runs until EndDialog, with the dialog keys (Return, Escape, Tab) handled as Windows
// handles them for a dialog.
#include "kernel/kernel.h"
#include "log/problem_log.h"
#include "user/backend.h"
#include "user/dialogs/controls.h"
#include "user/dialogs/dialog.h"
#include "user/dialogs/dialog_hooks.h"
#include "user/virtual_keys.h"
#include "user/window/event_wait.h"
#include "user/window/window_table.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace win16 {
namespace {

std::unordered_map<HWND, std::unique_ptr<DialogState>>& Dialogs() {
    static std::unordered_map<HWND, std::unique_ptr<DialogState>> dialogs;
    return dialogs;
}

DialogDriver& Driver() {
    static DialogDriver driver;
    return driver;
}

// Base units of the fonts that the templates name, as Windows 3.1 reports them on a VGA screen:
// the system font averages 8 by 16 pixels, 8-point Helv 6 by 13.
constexpr BaseUnits SystemFontUnits{8, 16};
constexpr BaseUnits HelvUnits{6, 13};

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* state = FindDialog(dialog);
    DLGPROC procedure = state != nullptr ? state->procedure : nullptr;
    if (message == WM_DESTROY) {
        if (procedure != nullptr) {
            procedure(dialog, message, wParam, lParam);
        }
        CurrentBackend().CloseDialogView(dialog);
        Dialogs().erase(dialog);
        return 0;
    }
    BOOL handled = procedure != nullptr ? procedure(dialog, message, wParam, lParam) : FALSE;
    if (message == WM_INITDIALOG || handled != FALSE) {
        return handled;
    }
    switch (message) {
    case WM_CLOSE:
        // Closing a dialog is its Cancel, whether or not it has a Cancel button.
        SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(dialog, IDCANCEL), 0));
        return 0;
    case WM_COMMAND:
    case WM_CREATE:
        return 0;
    default:
        return DefWindowProc(dialog, message, wParam, lParam);
    }
}

void RegisterDialogClass() {
    if (FindWindowClass(DialogClassName) != nullptr) {
        return;
    }
    WNDCLASS windowClass{};
    windowClass.style = CS_DBLCLKS | CS_SAVEBITS;
    windowClass.lpfnWndProc = DialogWindowProc;
    windowClass.lpszClassName = DialogClassName;
    windowClass.hCursor = 1; // the arrow: a dialog shows the pointer
    RegisterClass(&windowClass);
}

// Dialog units to pixels, rounded to the nearest pixel.
int16_t Scale(int units, int base, int per) {
    return static_cast<int16_t>((units * base + per / 2) / per);
}

bool IsClass(const DialogItemTemplate& item, const char* name) {
    return item.className != nullptr && lstrcmpi(item.className, name) == 0;
}

// The border that WS_BORDER draws: one pixel on each side.
constexpr int BorderPixels = 2;
// What a drop-down combo box adds to its font's height for the frame and the arrow button.
constexpr int ComboFramePixels = 8;

HWND CreateDialogWindow(const DialogTemplate& dialogTemplate, HWND parent, DLGPROC procedure) {
    RegisterDialogClass();
    RegisterControlClasses();
    BaseUnits units = DialogBaseUnits(dialogTemplate);
    DWORD style = dialogTemplate.style & ~WS_VISIBLE;
    RECT frame = DialogRect(dialogTemplate, units);
    HWND dialog =
        CreateWindowEx(0, DialogClassName, dialogTemplate.caption, style, frame.left, frame.top,
                       frame.right - frame.left, frame.bottom - frame.top, parent, 0, 0, nullptr);
    if (dialog == 0) {
        return 0;
    }
    SetWindowRenderedElsewhere(dialog);
    auto state = std::make_unique<DialogState>();
    state->dialogTemplate = &dialogTemplate;
    DialogState& made = *state;
    Dialogs()[dialog] = std::move(state);

    for (std::size_t i = 0; i < dialogTemplate.itemCount; ++i) {
        const DialogItemTemplate& item = dialogTemplate.items[i];
        RECT place = DialogItemRect(item, units);
        HWND control = CreateWindowEx(0, item.className, item.text != nullptr ? item.text : "",
                                      item.style | WS_CHILD, place.left, place.top,
                                      place.right - place.left, place.bottom - place.top, dialog,
                                      static_cast<HMENU>(item.id), 0, nullptr);
        if (control == 0) {
            kadenzo::SayProblem("kadenzo: dialog %u: control %d of class %s cannot be made\n",
                                dialogTemplate.id, item.id, item.className);
            DestroyWindow(dialog);
            return 0;
        }
        made.controls.push_back(control);
    }
    // The procedure sees its messages only once every control exists.
    made.procedure = procedure;
    return dialog;
}

// The dialog keys of a message meant for the dialog or one of its controls; true when handled.
bool DialogKey(HWND dialog, const MSG& msg) {
    if (msg.message != WM_KEYDOWN || TopLevelWindow(msg.hwnd) != dialog) {
        return false;
    }
    if (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE || msg.wParam == VK_TAB) {
        PressDialogKey(dialog, msg.wParam);
        return true;
    }
    return false;
}

// Delivers what was posted before now, and nothing that comes later: without a display nothing
// else can ever arrive.
void DeliverPosted(HWND dialog) {
    constexpr WPARAM Marker = 0x4B5A; // "KZ": a WM_NULL of our own ends the round
    PostMessage(dialog, WM_NULL, Marker, 0);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (msg.hwnd == dialog && msg.message == WM_NULL && msg.wParam == Marker) {
            return;
        }
        if (!DialogKey(dialog, msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    PostQuitMessage(static_cast<int>(msg.wParam)); // keep the quit for the outer loop
}

void RunModalLoop(HWND dialog, UINT templateId) {
    if (!CurrentBackend().ShowsDialogs()) {
        if (Driver()) {
            Driver()(dialog, templateId);
        }
        if (FindDialog(dialog) != nullptr && !FindDialog(dialog)->ended) {
            DeliverPosted(dialog);
        }
        return;
    }
    MSG msg;
    while (DialogState* state = FindDialog(dialog)) {
        if (state->ended) {
            return;
        }
        CurrentBackend().SyncDialogViews();
        if (!GetMessage(&msg, 0, 0, 0)) {
            // The program is quitting: the dialog ends as cancelled and the quit goes on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            EndDialog(dialog, -1);
            return;
        }
        if (!DialogKey(dialog, msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

} // namespace

DialogState* FindDialog(HWND dialog) {
    auto found = Dialogs().find(dialog);
    return found != Dialogs().end() ? found->second.get() : nullptr;
}

BaseUnits DialogBaseUnits(const DialogTemplate& dialogTemplate) {
    if (const std::optional<BaseUnits> units = CurrentBackend().DialogUnits(dialogTemplate)) {
        return *units;
    }
    return dialogTemplate.faceName != nullptr ? HelvUnits : SystemFontUnits;
}

RECT DialogRect(const DialogTemplate& dialogTemplate, BaseUnits units) {
    return RECT{Scale(dialogTemplate.x, units.width, 4), Scale(dialogTemplate.y, units.height, 8),
                Scale(dialogTemplate.x + dialogTemplate.cx, units.width, 4),
                Scale(dialogTemplate.y + dialogTemplate.cy, units.height, 8)};
}

RECT DialogItemRect(const DialogItemTemplate& item, BaseUnits units) {
    RECT rect{Scale(item.x, units.width, 4), Scale(item.y, units.height, 8),
              Scale(item.x + item.cx, units.width, 4), Scale(item.y + item.cy, units.height, 8)};
    int height = rect.bottom - rect.top;
    if (IsClass(item, "LISTBOX") && (item.style & LBS_NOINTEGRALHEIGHT) == 0 && units.height > 0) {
        int border = (item.style & WS_BORDER) != 0 ? BorderPixels : 0;
        int lines = std::max(1, (height - border) / units.height);
        height = std::min(height, border + lines * units.height);
    } else if (IsClass(item, "COMBOBOX") && (item.style & CBS_TYPEMASK) >= CBS_DROPDOWN) {
        height = std::min(height, units.height + ComboFramePixels);
    }
    rect.bottom = static_cast<int16_t>(rect.top + height);
    return rect;
}

HWND NextTabStop(HWND dialog, HWND from, TabDirection direction) {
    const bool backwards = direction == TabDirection::Backward;
    DialogState* state = FindDialog(dialog);
    if (state == nullptr || state->controls.empty()) {
        return 0;
    }
    const std::vector<HWND>& controls = state->controls;
    std::size_t count = controls.size();
    std::size_t start = count; // "before the first"
    for (std::size_t i = 0; i < count; ++i) {
        if (controls[i] == from) {
            start = i;
        }
    }
    for (std::size_t step = 1; step <= count; ++step) {
        std::size_t i;
        if (start == count) {
            i = backwards ? count - step : step - 1;
        } else {
            i = backwards ? (start + count - step) % count : (start + step) % count;
        }
        const WindowRecord* record = FindWindowRecord(controls[i]);
        // The control's own visibility: the dialog itself is shown only after WM_INITDIALOG.
        if (record != nullptr && (record->style & WS_TABSTOP) != 0 &&
            (record->style & WS_VISIBLE) != 0 && IsWindowEnabled(controls[i])) {
            return controls[i];
        }
    }
    return 0;
}

void SetDialogDriver(DialogDriver driver) {
    Driver() = std::move(driver);
}

bool DialogEnded(HWND dialog) {
    DialogState* state = FindDialog(dialog);
    return state == nullptr || state->ended;
}

void ClickDlgItem(HWND dialog, int id) {
    SendMessage(GetDlgItem(dialog, id), CTL_CLICK, 0, 0);
}

void TypeDlgItemText(HWND dialog, int id, const char* text) {
    SendMessage(GetDlgItem(dialog, id), CTL_REPLACETEXT, 0, PointerToParam(text));
}

void PickDlgItem(HWND dialog, int id, int index) {
    SendMessage(GetDlgItem(dialog, id), CTL_SELECT, static_cast<WPARAM>(index), 0);
}

void DoubleClickDlgItem(HWND dialog, int id, int index) {
    SendMessage(GetDlgItem(dialog, id), CTL_DBLCLK, static_cast<WPARAM>(index), 0);
}

void PressDialogKey(HWND dialog, WPARAM virtualKey) {
    HWND focus = GetFocus();
    switch (virtualKey) {
    case VK_RETURN: {
        // Return presses the focused push button, else the default one.
        const ControlState* focused = FindControl(focus);
        bool pushButton = focused != nullptr && focused->kind == ControlKind::Button &&
                          (focused->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON &&
                          TopLevelWindow(focus) == dialog;
        HWND button = pushButton ? focus : DefaultButton(dialog);
        if (button != 0 && IsWindowEnabled(button)) {
            SendMessage(button, CTL_CLICK, 0, 0);
        }
        return;
    }
    case VK_ESCAPE:
        SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(dialog, IDCANCEL), 0));
        return;
    case VK_TAB: {
        // Shift+Tab goes back through the tab stops.
        const TabDirection direction = GetKeyState(static_cast<int>(VK_SHIFT)) < 0
                                           ? TabDirection::Backward
                                           : TabDirection::Forward;
        if (HWND next = NextTabStop(dialog, focus, direction)) {
            SetFocus(next);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace win16

using namespace win16;

extern "C" int DialogBox(HINSTANCE, UINT templateId, HWND parent, DLGPROC dialogFunc) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (dialogTemplate == nullptr || dialogFunc == nullptr) {
        return -1;
    }
    HWND dialog = CreateDialogWindow(*dialogTemplate, parent, dialogFunc);
    if (dialog == 0) {
        return -1;
    }

    HWND first = NextTabStop(dialog, 0, TabDirection::Forward);
    HWND ownerFocus = GetFocus();
    if (SendMessage(dialog, WM_INITDIALOG, first, 0) != FALSE && FindDialog(dialog) != nullptr &&
        !FindDialog(dialog)->ended) {
        SetFocus(NextTabStop(dialog, 0, TabDirection::Forward));
    }
    // A dialog that ended during its initialisation is never shown.
    bool owned = parent != 0 && IsWindowEnabled(parent);
    if (FindDialog(dialog) != nullptr && !FindDialog(dialog)->ended) {
        if (owned) {
            EnableWindow(parent, FALSE);
        }
        CurrentBackend().OpenDialogView(dialog, *FindDialog(dialog));
        if ((dialogTemplate->style & WS_VISIBLE) != 0) {
            ShowWindow(dialog, SW_SHOW);
        }
        RunModalLoop(dialog, templateId);
    }

    DialogState* state = FindDialog(dialog);
    int result = state != nullptr ? state->result : -1;
    if (state != nullptr && !state->ended) {
        result = -1;
    }
    if (owned) {
        EnableWindow(parent, TRUE);
    }
    DestroyWindow(dialog);
    if (ownerFocus != 0 && IsWindow(ownerFocus)) {
        SetFocus(ownerFocus);
    }
    return result;
}

extern "C" void EndDialog(HWND dialog, int result) {
    DialogState* state = FindDialog(dialog);
    if (state == nullptr || state->ended) {
        return;
    }
    state->ended = true;
    state->result = result;
    // Wakes the modal loop, which may be waiting in GetMessage.
    PostMessage(dialog, WM_NULL, 0, 0);
}
