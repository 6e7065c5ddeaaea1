// The default handling of window messages: the window text, closing, and the quiet answers that
// Windows gives to everything a window does not handle itself.
#include "user/far_pointer.h"
#include "user/window/window_table.h"

#include <algorithm>
#include <cstring>

extern "C" LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace win16;
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr) {
        return 0;
    }
    switch (message) {
    case WM_SETTEXT: {
        const char* text = static_cast<const char*>(ParamToPointer(lParam));
        record->text = text != nullptr ? text : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        // Cut to the buffer less one for the NUL; the count copied is the result.
        char* buffer = static_cast<char*>(ParamToPointer(lParam));
        if (buffer == nullptr || wParam == 0) {
            return 0;
        }
        std::size_t count = std::min<std::size_t>(record->text.size(), wParam - 1u);
        std::memcpy(buffer, record->text.data(), count);
        buffer[count] = '\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(record->text.size());
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessage(window, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_ERASEBKGND:
        // The backend paints the class brush; report the background as erased.
        return record->windowClass.background != 0 ? TRUE : FALSE;
    case WM_NCACTIVATE:
        return TRUE;
    default:
        return 0;
    }
}
