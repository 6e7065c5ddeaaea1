// Static controls: a text or a frame. They take no input.
#include "user/dialogs/controls_internal.h"

namespace win16 {

LRESULT StaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* state = ControlStateFor(control, message, lParam, ControlKind::Static);
    LRESULT result = 0;
    if (state != nullptr && HandleTextMessage(*state, message, wParam, lParam, &result)) {
        DefWindowProc(control, message, wParam, lParam);
        return result;
    }
    return message == WM_CREATE ? 0 : DefWindowProc(control, message, wParam, lParam);
}

} // namespace win16
