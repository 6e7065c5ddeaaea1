// Inside the USER layer: message timers. A timer is not a message in the queue; like Windows,
// GetMessage makes a WM_TIMER for a due timer when no posted message is waiting, so a busy
// queue delays ticks and never piles them up.
#pragma once

#include "user/user.h"

#include <cstdint>
#include <optional>

namespace win16 {

// The earliest due time of a timer that the filter admits, in NowMicroseconds() units.
std::optional<uint64_t> NextTimerDue(HWND filter);
// If a timer that the filter admits is due at now, fills msg with its WM_TIMER, schedules its
// next tick, and is true.
[[nodiscard]] bool TakeDueTimer(HWND filter, uint64_t now, MSG* msg);
TIMERPROC TimerProcedure(HWND window, UINT id);
void KillWindowTimers(HWND window);

} // namespace win16
