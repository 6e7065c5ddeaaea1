// Single-line edit fields: the text limit, upper- or lower-case fields, and EN_CHANGE whenever
// the text changes, whether the user typed it or the program set it.
#include "user/backend.h"
#include "user/dialogs/controls_internal.h"
#include "user/virtual_keys.h"

#include <cctype>

namespace win16 {
namespace {

std::string ApplyCase(const ControlState& state, std::string text) {
    for (char& c : text) {
        if (state.style & ES_UPPERCASE) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (state.style & ES_LOWERCASE) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

// Typed text is held to the limit; the program's own WM_SETTEXT is not, as in Windows.
enum class Source { Program, User }; // WM_SETTEXT; keys, the view and CTL_REPLACETEXT

void Replace(HWND control, ControlState& state, std::string text, Source source) {
    const bool typed = source == Source::User;
    const std::string given = text;
    text = ApplyCase(state, std::move(text));
    if (typed && text.size() > state.limit) {
        text.resize(state.limit);
    }
    if (text == state.text && typed) {
        // A key past the limit, or one the field's case changes, leaves the text as it was:
        // the view, which shows what was typed, is drawn again from the model.
        if (given != text) {
            ++state.version;
        }
        return;
    }
    state.text = std::move(text);
    ++state.version;
    NotifyParent(control, EN_CHANGE);
}

} // namespace

LRESULT EditProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* state = ControlStateFor(control, message, lParam, ControlKind::Edit);
    if (state == nullptr) {
        return message == WM_CREATE ? 0 : DefWindowProc(control, message, wParam, lParam);
    }
    switch (message) {
    case WM_CREATE:
        state->text = ApplyCase(*state, state->text);
        return 0;
    case WM_SETTEXT: {
        const char* text = static_cast<const char*>(ParamToPointer(lParam));
        Replace(control, *state, text != nullptr ? text : "", Source::Program);
        return TRUE;
    }
    case CTL_REPLACETEXT: {
        const char* text = static_cast<const char*>(ParamToPointer(lParam));
        Replace(control, *state, text != nullptr ? text : "", Source::User);
        return TRUE;
    }
    case CTL_VIEWEDIT:
        if (std::optional<std::string> text = CurrentBackend().ViewEditText(control)) {
            Replace(control, *state, std::move(*text), Source::User);
        }
        return 0;
    case WM_CHAR: {
        if (!IsWindowEnabled(control)) {
            return 0;
        }
        std::string text = state->text;
        if (wParam == VK_BACK) {
            if (text.empty()) {
                return 0;
            }
            text.pop_back();
        } else if (wParam >= 0x20 && wParam <= 0xFF && text.size() < state->limit) {
            text.push_back(static_cast<char>(wParam));
        } else {
            return 0;
        }
        Replace(control, *state, std::move(text), Source::User);
        return 0;
    }
    case EM_LIMITTEXT:
        state->limit = wParam != 0 ? wParam : DefaultEditLimit;
        return 0;
    default:
        return TextOrDefaultProc(control, *state, message, wParam, lParam);
    }
}

} // namespace win16
