#include "user/window/timers.h"

#include "user/clock.h"
#include "user/window/window_table.h"

#include <vector>

namespace win16 {
namespace {

struct Timer {
    HWND window;
    UINT id;
    uint64_t interval; // microseconds
    TIMERPROC procedure;
    uint64_t due;
};

std::vector<Timer> timers;
UINT nextThreadTimerId = 1;

bool Admits(HWND filter, const Timer& timer) {
    return filter == 0 || filter == timer.window;
}

Timer* Find(HWND window, UINT id) {
    for (Timer& timer : timers) {
        if (timer.window == window && timer.id == id) {
            return &timer;
        }
    }
    return nullptr;
}

} // namespace

std::optional<uint64_t> NextTimerDue(HWND filter) {
    std::optional<uint64_t> next;
    for (const Timer& timer : timers) {
        if (Admits(filter, timer) && (!next || timer.due < *next)) {
            next = timer.due;
        }
    }
    return next;
}

bool TakeDueTimer(HWND filter, uint64_t now, MSG* msg) {
    Timer* earliest = nullptr;
    for (Timer& timer : timers) {
        if (Admits(filter, timer) && timer.due <= now && (!earliest || timer.due < earliest->due)) {
            earliest = &timer;
        }
    }
    if (earliest == nullptr) {
        return false;
    }
    // On the virtual clock ticks keep their exact spacing. On the real clock a loop that fell
    // behind gets one tick, not a burst of the ticks it missed.
    earliest->due += earliest->interval;
    if (CurrentClockKind() == ClockKind::Real && earliest->due <= now) {
        earliest->due = now + earliest->interval;
    }
    *msg = MSG{};
    msg->hwnd = earliest->window;
    msg->message = WM_TIMER;
    msg->wParam = earliest->id;
    msg->lParam = 0;
    msg->time = static_cast<DWORD>(now / 1000);
    return true;
}

TIMERPROC TimerProcedure(HWND window, UINT id) {
    Timer* timer = Find(window, id);
    return timer != nullptr ? timer->procedure : nullptr;
}

void KillWindowTimers(HWND window) {
    std::erase_if(timers, [window](const Timer& timer) { return timer.window == window; });
}

} // namespace win16

extern "C" UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC timerFunc) {
    using namespace win16;
    if (window != 0 && FindWindowRecord(window) == nullptr) {
        return 0;
    }
    if (window == 0) {
        // A timer without a window gets an id of its own choosing, as in Windows.
        while (nextThreadTimerId == 0 || Find(0, nextThreadTimerId) != nullptr) {
            ++nextThreadTimerId;
        }
        id = nextThreadTimerId++;
    }
    // An interval of 0 would tick on every pass of the loop; Windows makes it the shortest one.
    uint64_t interval = static_cast<uint64_t>(elapse == 0 ? 1 : elapse) * 1000;
    uint64_t due = NowMicroseconds() + interval;
    if (Timer* existing = Find(window, id)) {
        existing->interval = interval;
        existing->procedure = timerFunc;
        existing->due = due;
    } else {
        timers.push_back(Timer{window, id, interval, timerFunc, due});
    }
    return window == 0 ? id : (id != 0 ? id : 1);
}

extern "C" BOOL KillTimer(HWND window, UINT id) {
    auto before = win16::timers.size();
    std::erase_if(win16::timers, [&](const win16::Timer& timer) {
        return timer.window == window && timer.id == id;
    });
    return win16::timers.size() != before ? TRUE : FALSE;
}

extern "C" DWORD GetTickCount() {
    return static_cast<DWORD>(win16::NowMicroseconds() / 1000);
}
