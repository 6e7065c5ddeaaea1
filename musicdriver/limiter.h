// A look-ahead peak limiter on the synth's float output, before it becomes 16-bit samples or
// reaches the sound card. Loud passages are turned down just enough that no sample passes the
// ceiling; quieter music passes through untouched, so the Gain setting keeps its meaning.
//
// The gain follows the smallest gain needed over the next Lookahead frames and is smoothed over
// the same span, so it reaches each peak's gain in a straight ramp before the peak arrives:
// the signal is delayed by Lookahead frames and never clips, and the gain never steps.
// After a peak the gain returns to 1 slowly, so low notes are not distorted by a gain that
// follows their waveform.
#pragma once

#include <array>
#include <cstdint>

namespace k3 {

class Limiter {
  public:
    static constexpr int Lookahead = 64;     // frames: 1.5 ms at 44.1 kHz
    static constexpr float Ceiling = 0.944f; // -0.5 dBFS: a little room for a converter's own
                                             // rounding and for resampling in a sound server
    static constexpr double ReleaseSeconds = 0.15;

    explicit Limiter(uint32_t sampleRate);

    // Back to no reduction and an empty delay line, as when it was made.
    void Reset();
    // In place: each frame leaves Lookahead frames after it came in, limited.
    void Process(float* left, float* right, int frames);
    // Nothing but zeros came in over the last Lookahead frames: the delay line is empty and a
    // reset cannot change what comes out.
    bool Silent() const { return zeroRun_ >= Lookahead; }
    float Gain() const { return static_cast<float>(sum_ / Lookahead); }

  private:
    // Nothing was limited over the last Lookahead frames: the gain is exactly 1, every envelope
    // value is 1, and the window holds its newest frame alone, which needs nothing.
    bool AtRest() const {
        return unitRun_ >= Lookahead && sum_ == Lookahead && windowSize_ == 1 &&
               window_[windowHead_].gain == 1.0f;
    }

    // How many frames from the first need no limiting.
    static int UnlimitedRun(const float* left, const float* right, int frames);
    // Passes `frames` frames that need no limiting while the limiter is at rest.
    void PassThrough(float* left, float* right, int frames);
    // Limits frames from `from` on, until the limiter is at rest again or `frames` is reached;
    // returns the frame it stopped before.
    int Limit(float* left, float* right, int from, int frames);

    struct MinEntry {
        uint64_t index;
        float gain;
    };

    double release_;
    std::array<float, Lookahead> delayLeft_{};
    std::array<float, Lookahead> delayRight_{};
    std::array<float, Lookahead> envelope_{};  // the smoothing window
    static constexpr int Span = Lookahead + 1; // the frame leaving and the Lookahead after it
    std::array<MinEntry, Span> window_{};      // increasing gains, oldest first (a ring)
    int windowHead_ = 0;
    int windowSize_ = 0;
    double sum_ = Lookahead; // of envelope_
    float held_ = 1.0f;      // the envelope before smoothing
    uint64_t index_ = 0;
    int zeroRun_ = Lookahead;
    int unitRun_ = Lookahead; // envelope values of 1 in a row, up to Lookahead
};

} // namespace k3
