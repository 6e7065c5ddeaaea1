#include "limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

namespace {

// The peak of a frame, NaN and all, as the limiter has always judged it.
float PeakOf(float l, float r) {
    return std::max(std::fabs(l), std::fabs(r));
}

} // namespace

int Limiter::UnlimitedRun(const float* left, const float* right, int frames) {
    // Whole stretches are judged at once, so that the check runs without a branch per frame.
    constexpr int Stretch = 64;
    int run = 0;
    while (run < frames) {
        const int n = std::min(Stretch, frames - run);
        bool over = false;
        for (int i = run; i < run + n; ++i) {
            over |= !(PeakOf(left[i], right[i]) <= Ceiling);
        }
        if (over) {
            while (PeakOf(left[run], right[run]) <= Ceiling) {
                ++run;
            }
            return run;
        }
        run += n;
    }
    return run;
}

void Limiter::PassThrough(float* left, float* right, int frames) {
    // The zeros at the end of the run, judged before the frames are replaced.
    int zeros = 0;
    while (zeros < std::min(frames, Lookahead) &&
           PeakOf(left[frames - 1 - zeros], right[frames - 1 - zeros]) == 0.0f) {
        ++zeros;
    }
    zeroRun_ = zeros == frames ? std::min(zeroRun_ + frames, Lookahead) : zeros;

    // The frames that stay in the delay line: the last Lookahead of the run.
    const int keep = std::min(frames, Lookahead);
    std::array<float, Lookahead> keptLeft;
    std::array<float, Lookahead> keptRight;
    std::copy(left + frames - keep, left + frames, keptLeft.begin());
    std::copy(right + frames - keep, right + frames, keptRight.begin());
    // Each frame leaves Lookahead frames after it came: the run's own first frames, after the
    // delay line's.
    if (frames > Lookahead) {
        std::memmove(left + Lookahead, left, sizeof(float) * std::size_t(frames - Lookahead));
        std::memmove(right + Lookahead, right, sizeof(float) * std::size_t(frames - Lookahead));
    }
    for (int i = 0; i < keep; ++i) {
        const int slot = static_cast<int>((index_ + uint64_t(i)) % Lookahead);
        left[i] = delayLeft_[slot];
        right[i] = delayRight_[slot];
    }
    for (int i = 0; i < keep; ++i) {
        const int slot = static_cast<int>((index_ + uint64_t(frames - keep + i)) % Lookahead);
        delayLeft_[slot] = keptLeft[i];
        delayRight_[slot] = keptRight[i];
    }
    for (int i = 0; i < frames; ++i) {
        left[i] = std::clamp(left[i], -Ceiling, Ceiling);
        right[i] = std::clamp(right[i], -Ceiling, Ceiling);
    }
    index_ += uint64_t(frames);
    window_[windowHead_] = {index_ - 1, 1.0f};
}

void Limiter::Process(float* left, float* right, int frames) {
    int i = 0;
    while (i < frames) {
        if (AtRest()) {
            // While nothing needs limiting and nothing has for a whole span, the frames pass
            // as Limit would pass them one by one, a run at a time.
            const int run = UnlimitedRun(left + i, right + i, frames - i);
            if (run > 0) {
                PassThrough(left + i, right + i, run);
                i += run;
                continue;
            }
        }
        i = Limit(left, right, i, frames);
    }
}

int Limiter::Limit(float* left, float* right, int from, int frames) {
    // The state is worked on in locals, which the stores into the buffers cannot touch, and put
    // back at the end.
    int zeroRun = zeroRun_;
    int unitRun = unitRun_;
    int windowHead = windowHead_;
    int windowSize = windowSize_;
    uint64_t index = index_;
    float held = held_;
    double sum = sum_;
    int i = from;
    while (i < frames) {
        const float l = left[i];
        const float r = right[i];
        const float peak = PeakOf(l, r);
        zeroRun = peak == 0.0f ? std::min(zeroRun + 1, Lookahead) : 0;
        const int slot = static_cast<int>(index % Lookahead);
        const float need = peak > Ceiling ? Ceiling / peak : 1.0f;

        // The smallest need over the last Span frames, kept as a rising run of candidates.
        while (windowSize > 0) {
            int last = windowHead + windowSize - 1;
            last -= last >= Span ? Span : 0;
            if (window_[last].gain < need) {
                break;
            }
            --windowSize;
        }
        if (windowSize > 0 && window_[windowHead].index + Span <= index) {
            windowHead = windowHead + 1 == Span ? 0 : windowHead + 1;
            --windowSize;
        }
        int tail = windowHead + windowSize;
        tail -= tail >= Span ? Span : 0;
        window_[tail] = {index, need};
        ++windowSize;
        const float smallest = window_[windowHead].gain;

        // Down at once to what the window needs, back up slowly. Near 1 a float's step outgrows
        // what is left to release, and the return would stall a fraction of a thousandth short
        // of 1 for good: where it stalls, it is over.
        float released = static_cast<float>(held + (1.0 - held) * release_);
        released = released == held ? 1.0f : released;
        held = std::min(smallest, released);
        sum += held - envelope_[slot];
        envelope_[slot] = held;
        unitRun = held == 1.0f ? std::min(unitRun + 1, Lookahead) : 0;
        if (unitRun == Lookahead) {
            sum = Lookahead; // every value is 1: the running sum's rounding is let go
        }
        // Each of the last Lookahead envelope values looked at a span that holds the frame leaving
        // now, so each is at most its need, and so is their mean; the clamp only catches the
        // running sum's rounding.
        const float gain = static_cast<float>(sum / Lookahead);
        const float outLeft = delayLeft_[slot] * gain;
        const float outRight = delayRight_[slot] * gain;
        delayLeft_[slot] = l;
        delayRight_[slot] = r;
        left[i] = std::clamp(outLeft, -Ceiling, Ceiling);
        right[i] = std::clamp(outRight, -Ceiling, Ceiling);
        ++index;
        ++i;
        // At rest again (see AtRest): the runs take over.
        if (unitRun >= Lookahead && sum == Lookahead && windowSize == 1 &&
            window_[windowHead].gain == 1.0f) {
            break;
        }
    }
    zeroRun_ = zeroRun;
    unitRun_ = unitRun;
    windowHead_ = windowHead;
    windowSize_ = windowSize;
    index_ = index;
    held_ = held;
    sum_ = sum;
    return i;
}

} // namespace k3
