// The application message queue and the loop calls: posted messages first, then the quit
// message, then due timers; with nothing to hand out, GetMessage waits for the outside world,
// or on the virtual clock jumps time straight to the next timer.
#include "user/backend.h"
#include "user/clock.h"
#include "user/window/event_wait.h"
#include "user/window/timers.h"
#include "user/window/window_table.h"

#include <deque>

namespace win16 {
namespace {

std::deque<MSG> posted;
bool quitPosted = false;
int quitCode = 0;

bool Matches(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax) {
    if (filter != 0 && msg.hwnd != filter) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return msg.message >= filterMin && msg.message <= filterMax;
}

[[nodiscard]] bool TakePosted(MSG* msg, HWND filter, UINT filterMin, UINT filterMax) {
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (Matches(*it, filter, filterMin, filterMax)) {
            *msg = *it;
            posted.erase(it);
            return true;
        }
    }
    return false;
}

bool TimersAdmitted(UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (WM_TIMER >= filterMin && WM_TIMER <= filterMax);
}

} // namespace

// Whether a quit message waits to be taken: a modal loop that does not take messages itself (the
// message box's) ends on it, as every modal loop does.
bool QuitMessagePosted() {
    return quitPosted;
}

// Messages posted to a window that has died since are dropped when they come up, so nothing is
// delivered to a handle that may by then name another window.
void DropPostedMessagesFor(HWND window) {
    std::erase_if(posted, [window](const MSG& msg) { return msg.hwnd == window; });
}

} // namespace win16

using namespace win16;

extern "C" LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr || record->procedure == nullptr) {
        return 0;
    }
    return record->procedure(window, message, wParam, lParam);
}

extern "C" BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != 0 && FindWindowRecord(window) == nullptr) {
        return FALSE;
    }
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    msg.pt = CurrentBackend().CursorPosition();
    posted.push_back(msg);
    return TRUE;
}

extern "C" void PostQuitMessage(int exitCode) {
    quitPosted = true;
    quitCode = exitCode;
}

extern "C" BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        return FALSE;
    }
    for (;;) {
        WaitForEvents(0);
        if (TakePosted(msg, window, filterMin, filterMax)) {
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (quitPosted) {
            quitPosted = false;
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = static_cast<WPARAM>(quitCode);
            return FALSE;
        }
        bool timers = TimersAdmitted(filterMin, filterMax);
        uint64_t now = NowMicroseconds();
        if (timers && TakeDueTimer(window, now, msg)) {
            return TRUE;
        }
        // Assigned rather than built from a conditional: GCC 12 under ThreadSanitizer takes the
        // conditional's empty optional for an uninitialised one and stops the build.
        std::optional<uint64_t> due;
        if (timers) {
            due = NextTimerDue(window);
        }
        if (CurrentClockKind() == ClockKind::Virtual) {
            if (due) {
                AdvanceVirtualClock(*due - now);
                continue;
            }
            WaitForEvents(WaitForever);
        } else {
            WaitForEvents(due ? *due - now : WaitForever);
        }
    }
}

extern "C" BOOL TranslateMessage(const MSG* msg) {
    // Text entry happens inside the FLTK widgets of the dialogs, so no WM_CHAR is made here;
    // the result says whether the message was a key message, as in Windows.
    return msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) ? TRUE
                                                                                           : FALSE;
}

extern "C" LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) {
        return 0;
    }
    if (msg->message == WM_TIMER) {
        if (TIMERPROC procedure = TimerProcedure(msg->hwnd, msg->wParam)) {
            procedure(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
            return 0;
        }
    }
    if (msg->hwnd == 0) {
        return 0;
    }
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
