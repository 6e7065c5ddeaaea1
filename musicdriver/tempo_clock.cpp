/*
 * Converts ticks to frames from one anchor, the current segment's tick and frame, which Reset sets
 * and SetTempo moves forward, so tempo changes are meant to arrive in tick order.
 */
#include "tempo_clock.h"

namespace k3 {

// A tick lasts 60 / (bpm * 120) seconds, that is sampleRate / (2 * bpm) frames.
TempoClock::Fixed TempoClock::Offset(uint64_t ticks) const {
    const Fixed product = static_cast<Fixed>(ticks) * sampleRate_;
    const Fixed divisor = 2u * static_cast<Fixed>(bpm_);
    // Dividing first leaves a remainder below 510 to shift: one tick at 44100 Hz and 120 bpm gives
    // 183 and 180/240, 183.75 frames.
    return ((product / divisor) << 64) + ((product % divisor) << 64) / divisor;
}

void TempoClock::Reset(uint64_t originFrame, uint8_t bpm) {
    bpm_ = bpm == 0 ? 120 : bpm;
    segmentTick_ = 0;
    segmentFrame_ = static_cast<Fixed>(originFrame) << 64;
}

bool TempoClock::SetTempo(uint64_t tick, uint8_t bpm) {
    if (bpm == 0) {
        return false;
    }
    if (tick > segmentTick_) {
        // The elapsed ticks ran at the old tempo, so this must precede the change of bpm_.
        segmentFrame_ += Offset(tick - segmentTick_);
        segmentTick_ = tick;
    }
    bpm_ = bpm;
    return true;
}

uint64_t TempoClock::FrameOf(uint64_t tick) const {
    const Fixed at =
        tick > segmentTick_ ? segmentFrame_ + Offset(tick - segmentTick_) : segmentFrame_;
    return static_cast<uint64_t>(at >> 64);
}

} // namespace k3
