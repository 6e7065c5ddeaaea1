// The control registry: the state of every live control by handle, the class registration,
// and what all five classes share (the window text, notifications).
#include "user/dialogs/controls.h"

#include "user/window/window_table.h"

#include <memory>
#include <unordered_map>

namespace win16 {
// Declared in win16 itself, outside the unnamed namespace below: the procedures are defined in
// other source files, and inside that namespace these lines would declare different, file-local
// functions.
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);   // controls_static.cpp
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);     // controls_edit.cpp
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);  // controls_list.cpp
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM); // controls_list.cpp
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);   // controls_button.cpp

namespace {

// A state keeps its address while other controls come and go, so a pointer from FindControl stays
// good until that control's own entry is erased or replaced.
std::unordered_map<HWND, std::unique_ptr<ControlState>>& Controls() {
    static std::unordered_map<HWND, std::unique_ptr<ControlState>> controls;
    return controls;
}

struct ClassEntry {
    ControlKind kind;
    const char* name;
    WNDPROC procedure;
};

const ClassEntry Classes[] = {{ControlKind::Static, "STATIC", StaticProc},
                              {ControlKind::Edit, "EDIT", EditProc},
                              {ControlKind::ListBox, "LISTBOX", ListBoxProc},
                              {ControlKind::ComboBox, "COMBOBOX", ComboBoxProc},
                              {ControlKind::Button, "BUTTON", ButtonProc}};

} // namespace

void RegisterControlClasses() {
    for (const ClassEntry& entry : Classes) {
        // Each dialog that is made calls this again, so a name that is already registered is
        // skipped and keeps its procedure.
        if (FindWindowClass(entry.name) != nullptr) {
            continue;
        }
        WNDCLASS windowClass{};
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = entry.procedure;
        windowClass.lpszClassName = entry.name;
        RegisterClass(&windowClass);
    }
}

const char* ControlClassName(ControlKind kind) {
    for (const ClassEntry& entry : Classes) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "STATIC";
}

ControlState* FindControl(HWND control) {
    auto found = Controls().find(control);
    return found != Controls().end() ? found->second.get() : nullptr;
}

// The state made at WM_CREATE and dropped at WM_DESTROY; every class procedure starts here.
ControlState* ControlStateFor(HWND control, UINT message, LPARAM lParam, ControlKind kind) {
    if (message == WM_CREATE) {
        auto state = std::make_unique<ControlState>();
        state->kind = kind;
        // Without creation parameters the style stays 0 and the text empty. A null name must
        // become "", since a std::string cannot be made from a null pointer.
        if (const CREATESTRUCT* create = CreateParams(lParam)) {
            state->style = create->style;
            state->text = create->lpszName != nullptr ? create->lpszName : "";
        }
        // Taken before the move, which leaves the unique_ptr empty.
        ControlState* made = state.get();
        Controls()[control] = std::move(state);
        return made;
    }
    // Null for a control whose WM_CREATE has not arrived yet; the class procedures then fall back
    // to DefWindowProc.
    ControlState* state = FindControl(control);
    if (message == WM_DESTROY) {
        Controls().erase(control);
    }
    // After the erase the pointer found above dangles, so WM_DESTROY must hand back null.
    return message == WM_DESTROY ? nullptr : state;
}

// The text messages, shared by the classes that keep a text.
bool HandleTextMessage(ControlState& state, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT* result) {
    // The state need not be a registered one: ComboBoxProc passes a temporary whose text is the
    // selected item.
    switch (message) {
    case WM_SETTEXT: {
        const char* text = static_cast<const char*>(ParamToPointer(lParam));
        state.text = text != nullptr ? text : "";
        ++state.version;
        *result = TRUE;
        return true;
    }
    case WM_GETTEXT: {
        char* buffer = static_cast<char*>(ParamToPointer(lParam));
        if (buffer == nullptr || wParam == 0) {
            *result = 0;
            return true;
        }
        // wParam counts the terminator too: for "Hello" and wParam 4, min(5, 3) copies "Hel" and
        // returns 3. The test for 0 above keeps wParam - 1u from wrapping round to a huge count.
        std::size_t count = std::min<std::size_t>(state.text.size(), wParam - 1u);
        state.text.copy(buffer, count);
        // std::string::copy writes no terminator.
        buffer[count] = '\0';
        *result = static_cast<LRESULT>(count);
        return true;
    }
    case WM_GETTEXTLENGTH:
        *result = static_cast<LRESULT>(state.text.size());
        return true;
    default:
        return false;
    }
}

LRESULT TextOrDefaultProc(HWND control, ControlState& state, UINT message, WPARAM wParam,
                          LPARAM lParam) {
    LRESULT result = 0;
    if (HandleTextMessage(state, message, wParam, lParam, &result)) {
        return result;
    }
    return DefWindowProc(control, message, wParam, lParam);
}

void NotifyParent(HWND control, WORD code) {
    const WindowRecord* record = FindWindowRecord(control);
    if (record == nullptr || record->parent == 0) {
        return;
    }
    HWND parent = record->parent;
    WPARAM id = static_cast<WPARAM>(record->id);
    // SendMessage returns only after the parent has handled the notification, and the parent may
    // destroy the control meanwhile. A caller must look its state up again before using it, as
    // ListBoxProc does between its two notifications.
    SendMessage(parent, WM_COMMAND, id, MAKELPARAM(control, code));
}

HWND DefaultButton(HWND dialog) {
    for (HWND child : ChildWindows(dialog)) {
        const ControlState* state = FindControl(child);
        // The type is a number in the low four bits, not a set of flags, so it is masked and
        // compared whole: style 0x0021 gives 0x0001, a default button with BS_LEFTTEXT. Whether
        // the button is enabled is left to PressDialogKey.
        if (state != nullptr && state->kind == ControlKind::Button &&
            (state->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            return child;
        }
    }
    return 0;
}

} // namespace win16
