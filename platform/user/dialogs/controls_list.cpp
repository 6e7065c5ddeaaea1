// List boxes and drop-down list combo boxes: a list of strings, kept sorted when the style asks,
// with one selected item. Only user input notifies the parent; the program's own calls do not.
#include "user/dialogs/controls_internal.h"

#include <strings.h>

namespace win16 {
namespace {

constexpr WPARAM NoIndex = 0xFFFF; // (WPARAM)-1: "none" or "at the end"

// Where a new item goes: after every item that compares equal or less, without regard to case.
std::size_t SortedPosition(const std::vector<std::string>& items, const char* text) {
    std::size_t position = 0;
    while (position < items.size() && ::strcasecmp(items[position].c_str(), text) <= 0) {
        ++position;
    }
    return position;
}

LRESULT AddItem(ControlState& state, const char* text, bool sorted) {
    if (text == nullptr) {
        text = "";
    }
    std::size_t position = sorted ? SortedPosition(state.items, text) : state.items.size();
    state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(position), text);
    if (state.selection >= static_cast<int>(position)) {
        ++state.selection;
    }
    ++state.version;
    return static_cast<LRESULT>(position);
}

LRESULT InsertItem(ControlState& state, WPARAM index, const char* text) {
    if (index == NoIndex) {
        return AddItem(state, text, false);
    }
    if (index > state.items.size()) {
        return LB_ERR;
    }
    state.items.insert(state.items.begin() + index, text != nullptr ? text : "");
    if (state.selection >= static_cast<int>(index)) {
        ++state.selection;
    }
    ++state.version;
    return index;
}

LRESULT DeleteItem(ControlState& state, WPARAM index) {
    if (index >= state.items.size()) {
        return LB_ERR;
    }
    state.items.erase(state.items.begin() + index);
    if (state.selection == static_cast<int>(index)) {
        state.selection = -1;
    } else if (state.selection > static_cast<int>(index)) {
        --state.selection;
    }
    ++state.version;
    return static_cast<LRESULT>(state.items.size());
}

void Reset(ControlState& state) {
    state.items.clear();
    state.selection = -1;
    ++state.version;
}

// -1 (wParam 0xFFFF) clears the selection; an index past the end clears it too and fails.
LRESULT SetSelection(ControlState& state, WPARAM index) {
    ++state.version;
    if (index == NoIndex || index >= state.items.size()) {
        state.selection = -1;
        return LB_ERR;
    }
    state.selection = index;
    return index;
}

// The item's text into the caller's buffer, which must hold it (the call has no size, as in
// Windows); the length, or LB_ERR for an index that is not there.
LRESULT CopyItem(const ControlState& state, WPARAM index, LPARAM lParam) {
    if (index >= state.items.size()) {
        return LB_ERR;
    }
    char* buffer = static_cast<char*>(ParamToPointer(lParam));
    if (buffer == nullptr) {
        return LB_ERR;
    }
    const std::string& item = state.items[index];
    item.copy(buffer, item.size());
    buffer[item.size()] = '\0';
    return static_cast<LRESULT>(item.size());
}

LRESULT ItemLength(const ControlState& state, WPARAM index) {
    return index < state.items.size() ? static_cast<LRESULT>(state.items[index].size()) : LB_ERR;
}

// The first item after start (wrapping round) that begins with the text, without regard to case.
LRESULT FindPrefix(const ControlState& state, WPARAM start, const char* text) {
    if (text == nullptr || state.items.empty()) {
        return LB_ERR;
    }
    std::size_t count = state.items.size();
    std::size_t first = start == NoIndex || start >= count ? 0 : start + 1u;
    std::size_t length = std::char_traits<char>::length(text);
    for (std::size_t step = 0; step < count; ++step) {
        const std::string& item = state.items[(first + step) % count];
        if (item.size() >= length && ::strncasecmp(item.c_str(), text, length) == 0) {
            return static_cast<LRESULT>((first + step) % count);
        }
    }
    return LB_ERR;
}

const char* TextParam(LPARAM lParam) {
    return static_cast<const char*>(ParamToPointer(lParam));
}

// A pick by the user: the selection moves, and the parent hears of it when it changed.
bool Pick(ControlState& state, WPARAM index) {
    if (index >= state.items.size() || state.selection == static_cast<int>(index)) {
        return false;
    }
    state.selection = index;
    ++state.version;
    return true;
}

} // namespace

LRESULT ListBoxProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* state = ControlStateFor(control, message, lParam, ControlKind::ListBox);
    if (state == nullptr || message == WM_CREATE) {
        return message == WM_CREATE ? 0 : DefWindowProc(control, message, wParam, lParam);
    }
    bool notify = (state->style & LBS_NOTIFY) != 0;
    switch (message) {
    case LB_ADDSTRING:
        return AddItem(*state, TextParam(lParam), (state->style & LBS_SORT) != 0);
    case LB_INSERTSTRING:
        return InsertItem(*state, wParam, TextParam(lParam));
    case LB_DELETESTRING:
        return DeleteItem(*state, wParam);
    case LB_RESETCONTENT:
        Reset(*state);
        return 0;
    case LB_SETCURSEL:
        return SetSelection(*state, wParam);
    case LB_GETCURSEL:
        return state->selection >= 0 ? state->selection : LB_ERR;
    case LB_GETTEXT:
        return CopyItem(*state, wParam, lParam);
    case LB_GETTEXTLEN:
        return ItemLength(*state, wParam);
    case LB_GETCOUNT:
        return static_cast<LRESULT>(state->items.size());
    case LB_FINDSTRING:
        return FindPrefix(*state, wParam, TextParam(lParam));
    case CTL_SELECT:
        if (IsWindowEnabled(control) && Pick(*state, wParam) && notify) {
            NotifyParent(control, LBN_SELCHANGE);
        }
        return 0;
    case CTL_DBLCLK:
        if (!IsWindowEnabled(control) || wParam >= state->items.size()) {
            return 0;
        }
        // The first click of the two has already picked the item.
        if (Pick(*state, wParam) && notify) {
            NotifyParent(control, LBN_SELCHANGE);
        }
        if (notify && FindControl(control) != nullptr) {
            NotifyParent(control, LBN_DBLCLK);
        }
        return 0;
    default:
        return DefWindowProc(control, message, wParam, lParam);
    }
}

LRESULT ComboBoxProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* state = ControlStateFor(control, message, lParam, ControlKind::ComboBox);
    if (state == nullptr || message == WM_CREATE) {
        return message == WM_CREATE ? 0 : DefWindowProc(control, message, wParam, lParam);
    }
    switch (message) {
    case CB_ADDSTRING:
        return AddItem(*state, TextParam(lParam), (state->style & CBS_SORT) != 0);
    case CB_DELETESTRING:
        return DeleteItem(*state, wParam);
    case CB_GETCOUNT:
        return static_cast<LRESULT>(state->items.size());
    case CB_GETCURSEL:
        return state->selection >= 0 ? state->selection : CB_ERR;
    case CB_GETLBTEXT:
        return CopyItem(*state, wParam, lParam);
    case CB_GETLBTEXTLEN:
        return ItemLength(*state, wParam);
    case CB_RESETCONTENT:
        Reset(*state);
        return 0;
    case CB_SETCURSEL:
        return SetSelection(*state, wParam);
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        // A drop-down list's text is its selected item.
        ControlState shown;
        if (state->selection >= 0) {
            shown.text = state->items[static_cast<std::size_t>(state->selection)];
        }
        LRESULT result = 0;
        HandleTextMessage(shown, message, wParam, lParam, &result);
        return result;
    }
    case CTL_SELECT:
        if (IsWindowEnabled(control) && Pick(*state, wParam)) {
            NotifyParent(control, CBN_SELCHANGE);
        }
        return 0;
    default:
        return DefWindowProc(control, message, wParam, lParam);
    }
}

} // namespace win16
