// Song ticks (120 to the quarter note) to audio frames. The frame position is kept in 64.64
// fixed point: each tempo segment is converted exactly from its own start, and only the start of
// a segment carries a rounding of less than 2^-64 frames. So no drift builds up: even four
// billion tempo changes move a note by less than a billionth of a frame.
#pragma once

#include <cstdint>

namespace k3 {

constexpr uint32_t TicksPerQuarter = 120;

class TempoClock {
  public:
    explicit TempoClock(uint32_t sampleRate) : sampleRate_(sampleRate) {}

    // Starts the song at tick 0 on the given frame, with the given tempo.
    void Reset(uint64_t originFrame, uint8_t bpm);

    // A new tempo from `tick` on. A tempo of 0 would stop time; it is refused (false) and the
    // tempo in force stays.
    [[nodiscard]] bool SetTempo(uint64_t tick, uint8_t bpm);

    // The frame on which `tick` falls (floor). Ticks before the current segment's start belong
    // to a past segment: they are late, and fall on that segment's start.
    uint64_t FrameOf(uint64_t tick) const;

    uint8_t Bpm() const { return bpm_; }
    uint32_t SampleRate() const { return sampleRate_; }

  private:
    using Fixed = unsigned __int128; // frames << 64

    Fixed Offset(uint64_t ticks) const;

    uint32_t sampleRate_;
    uint8_t bpm_ = 120;
    uint64_t segmentTick_ = 0;
    Fixed segmentFrame_ = 0;
};

} // namespace k3
