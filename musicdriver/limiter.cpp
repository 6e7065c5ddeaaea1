#include "limiter.h"

#include <algorithm>
#include <cmath>

namespace k3 {

Limiter::Limiter(uint32_t sampleRate)
    : release_(1.0 - std::exp(-1.0 / (ReleaseSeconds * sampleRate))) {
    Reset();
}

void Limiter::Reset() {
    delayLeft_.fill(0.0f);
    delayRight_.fill(0.0f);
    envelope_.fill(1.0f);
    windowHead_ = 0;
    windowSize_ = 0;
    sum_ = Lookahead;
    held_ = 1.0f;
    index_ = 0;
    zeroRun_ = Lookahead;
    unitRun_ = Lookahead;
}

void Limiter::Process(float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        const float l = left[i];
        const float r = right[i];
        const float peak = std::max(std::fabs(l), std::fabs(r));
        zeroRun_ = peak == 0.0f ? std::min(zeroRun_ + 1, Lookahead) : 0;
        const int slot = static_cast<int>(index_ % Lookahead);
        if (peak <= Ceiling && AtRest()) {
            // What the general case below does when nothing needs limiting and nothing has for
            // a whole span: the window holds one frame that needs nothing, the gain is 1 and
            // the frame leaving is the delay line's.
            window_[windowHead_] = {index_, 1.0f};
            left[i] = std::clamp(delayLeft_[slot], -Ceiling, Ceiling);
            right[i] = std::clamp(delayRight_[slot], -Ceiling, Ceiling);
            delayLeft_[slot] = l;
            delayRight_[slot] = r;
            ++index_;
            continue;
        }
        const float need = peak > Ceiling ? Ceiling / peak : 1.0f;

        // The smallest need over the last Span frames, kept as a rising run of candidates.
        while (windowSize_ > 0) {
            int last = windowHead_ + windowSize_ - 1;
            last -= last >= Span ? Span : 0;
            if (window_[last].gain < need) {
                break;
            }
            --windowSize_;
        }
        if (windowSize_ > 0 && window_[windowHead_].index + Span <= index_) {
            windowHead_ = windowHead_ + 1 == Span ? 0 : windowHead_ + 1;
            --windowSize_;
        }
        int tail = windowHead_ + windowSize_;
        tail -= tail >= Span ? Span : 0;
        window_[tail] = {index_, need};
        ++windowSize_;
        const float smallest = window_[windowHead_].gain;

        // Down at once to what the window needs, back up slowly.
        held_ = std::min(smallest, static_cast<float>(held_ + (1.0 - held_) * release_));
        sum_ += held_ - envelope_[slot];
        envelope_[slot] = held_;
        unitRun_ = held_ == 1.0f ? std::min(unitRun_ + 1, Lookahead) : 0;
        // Each of the last Lookahead envelope values looked at a span that holds the frame leaving
        // now, so each is at most its need, and so is their mean; the clamp only catches the
        // running sum's rounding.
        const float gain = static_cast<float>(sum_ / Lookahead);
        const float outLeft = delayLeft_[slot] * gain;
        const float outRight = delayRight_[slot] * gain;
        delayLeft_[slot] = l;
        delayRight_[slot] = r;
        left[i] = std::clamp(outLeft, -Ceiling, Ceiling);
        right[i] = std::clamp(outRight, -Ceiling, Ceiling);
        ++index_;
    }
}

} // namespace k3
