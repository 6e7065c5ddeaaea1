// The default saver procedure: what ends a saver, and the quit message at the end.
#include "kernel/host.h"
#include "scrnsave/saver_library.h"
#include "user/pointer_motion.h"

namespace {

struct SaverInput {
    HWND window = 0;
    win16::PointerMotion pointer;
    bool closing = false;
    bool cursorHidden = false;
};
SaverInput input;

void Close(HWND window) {
    if (input.closing) {
        return;
    }
    input.closing = true;
    PostMessage(window, WM_CLOSE, 0, 0);
}

void PointerAt(HWND window, int x, int y) {
    if (input.pointer.Moved(x, y)) {
        Close(window);
    }
}

} // namespace

extern "C" LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        // The companion draws in this window: it ends while the window is still there, so no
        // drawing of its own meets a window that has gone.
        win16::EndStartedPrograms(win16::CompanionGrace);
        if (input.cursorHidden) {
            ShowCursor(TRUE);
            input.cursorHidden = false;
        }
        input = SaverInput{};
        PostQuitMessage(0);
        return 0;
    }
    // SCREENSAVERPROC hands on every message after its own handling, also those for which it
    // has just destroyed the window: for a window that is gone there is nothing left to do.
    if (!IsWindow(window)) {
        return 0;
    }
    if (input.window != window) {
        input = SaverInput{};
        input.window = window;
    }
    switch (message) {
    case WM_CREATE:
        if (!input.cursorHidden) {
            ShowCursor(FALSE);
            input.cursorHidden = true;
        }
        break;
    case WM_SETCURSOR:
        return TRUE; // no cursor over the saver
    case WM_NCACTIVATE:
        if (wParam == FALSE && !input.closing) {
            return FALSE; // keep the caption active while the saver runs
        }
        break;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
        if (wParam == 0) {
            // Losing the activation counts as a movement of the mouse: it ends the saver only
            // if the pointer has in fact moved.
            POINT now{};
            GetCursorPos(&now);
            PointerAt(window, now.x, now.y);
        }
        break;
    case WM_MOUSEMOVE:
        PointerAt(window, static_cast<int16_t>(LOWORD(static_cast<DWORD>(lParam))),
                  static_cast<int16_t>(HIWORD(static_cast<DWORD>(lParam))));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        Close(window);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_CLOSE) {
            return 0; // neither a second saver nor a close from the system menu
        }
        break;
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}
