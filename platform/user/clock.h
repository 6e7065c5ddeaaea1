// The layer's two clocks. The real clock is the host's monotonic clock. The virtual clock lets
// tests and offline rendering run hours of saver time in seconds: the message loop jumps it
// straight to the next timer due, and everything that asks the layer for the time, the music
// driver included, sees that virtual time.
#pragma once

#include <cstdint>

namespace win16 {

enum class ClockKind { Real, Virtual };

void UseClock(ClockKind kind); // call before any window or timer exists
ClockKind CurrentClockKind();
uint64_t NowMicroseconds(); // since the layer started (or since the virtual clock was reset)
void AdvanceVirtualClock(uint64_t microseconds); // tests only: move virtual time forward
void ResetVirtualClock();

} // namespace win16
