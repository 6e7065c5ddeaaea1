// Buttons: push and default push buttons, check boxes and radio buttons. An automatic radio
// button clicked by the user checks itself and unchecks the other automatic radio buttons of its
// group: the run of controls from the last one with WS_GROUP up to the next one with it.
#include "user/dialogs/controls_internal.h"
#include "user/window/window_table.h"

namespace win16 {
namespace {

DWORD ButtonType(const ControlState& state) {
    return state.style & BS_TYPEMASK;
}

void UncheckGroupOf(HWND button) {
    const WindowRecord* record = FindWindowRecord(button);
    if (record == nullptr) {
        return;
    }
    std::vector<HWND> siblings = ChildWindows(record->parent);
    std::size_t self = 0;
    while (self < siblings.size() && siblings[self] != button) {
        ++self;
    }
    auto groupStart = [](HWND window) {
        const WindowRecord* sibling = FindWindowRecord(window);
        return sibling != nullptr && (sibling->style & WS_GROUP) != 0;
    };
    std::size_t first = self;
    while (first > 0 && !groupStart(siblings[first])) {
        --first;
    }
    std::size_t end = self + 1;
    while (end < siblings.size() && !groupStart(siblings[end])) {
        ++end;
    }
    for (std::size_t i = first; i < end; ++i) {
        ControlState* other = FindControl(siblings[i]);
        if (i != self && other != nullptr && other->kind == ControlKind::Button &&
            ButtonType(*other) == BS_AUTORADIOBUTTON && other->check != BST_UNCHECKED) {
            other->check = BST_UNCHECKED;
            ++other->version;
        }
    }
}

} // namespace

LRESULT ButtonProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* state = ControlStateFor(control, message, lParam, ControlKind::Button);
    if (state == nullptr || message == WM_CREATE) {
        return message == WM_CREATE ? 0 : DefWindowProc(control, message, wParam, lParam);
    }
    switch (message) {
    case BM_SETCHECK:
        state->check = wParam;
        ++state->version;
        return 0;
    case BM_GETCHECK:
        return state->check;
    case CTL_CLICK:
        if (!IsWindowEnabled(control) || ButtonType(*state) == BS_GROUPBOX) {
            return 0;
        }
        if (ButtonType(*state) == BS_AUTORADIOBUTTON) {
            UncheckGroupOf(control);
            state->check = BST_CHECKED;
            ++state->version;
        } else if (ButtonType(*state) == BS_AUTOCHECKBOX) {
            state->check = state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            ++state->version;
        }
        NotifyParent(control, BN_CLICKED);
        return 0;
    default:
        return TextOrDefaultProc(control, *state, message, wParam, lParam);
    }
}

} // namespace win16
