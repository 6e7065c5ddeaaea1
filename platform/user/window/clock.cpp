// The layer's clocks. Real time comes from the host's monotonic clock, counted from the first
// time anyone asks, so small numbers appear in logs. Virtual time is a plain counter that only
// moves when the message loop jumps it to the next timer or a test moves it.
#include "user/clock.h"

#include <atomic>
#include <chrono>

namespace win16 {
namespace {

// Atomics because the music driver's audio thread may read the time while the program's thread
// runs the loop; nothing else is shared.
std::atomic<ClockKind> kind{ClockKind::Real};
std::atomic<uint64_t> virtualNow{0};

std::chrono::steady_clock::time_point RealStart() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

} // namespace

void UseClock(ClockKind newKind) {
    RealStart();
    kind.store(newKind);
}

ClockKind CurrentClockKind() {
    return kind.load();
}

uint64_t NowMicroseconds() {
    if (kind.load() == ClockKind::Virtual) {
        return virtualNow.load();
    }
    auto elapsed = std::chrono::steady_clock::now() - RealStart();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void AdvanceVirtualClock(uint64_t microseconds) {
    virtualNow.fetch_add(microseconds);
}

void ResetVirtualClock() {
    virtualNow.store(0);
}

} // namespace win16
