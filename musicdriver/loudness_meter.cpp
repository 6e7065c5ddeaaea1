/*
 * Turns stereo samples into one loudness figure. Add runs each sample through the shelf and then
 * the high pass, sums the squares over steps, and stores a block's power once four steps are
 * there. Integrated gates the blocks twice and converts their mean to LUFS. Filter and step state
 * carry over between calls, so audio may come in pieces of any length.
 */
#include "loudness_meter.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace k3 {

namespace {

// The K-weighting's two stages as analogue prototypes (centre frequency, gain, quality), from
// which the coefficients at any rate follow by the bilinear transform; at 48 kHz they give the
// published coefficients.
constexpr double ShelfHz = 1681.974450955533;
constexpr double ShelfDb = 3.999843853973347;
constexpr double ShelfQ = 0.7071752369554196;
constexpr double HighPassHz = 38.13547087602444;
constexpr double HighPassQ = 0.5003270373238773;
// A block's power is 10^((L + 0.691) / 10): the offset makes the 1 kHz sine read its level.
constexpr double Offset = -0.691;
constexpr double AbsoluteGate = -70.0;
constexpr double RelativeGate = -10.0;

double Lufs(double power) {
    return Offset + 10.0 * std::log10(power);
}

} // namespace

// The two delay values of each channel carry the filter from sample to sample. z1 must be updated
// before z2, because it needs the old z2.
double LoudnessMeter::Biquad::Run(int channel, double x) {
    const double y = b0 * x + z1[channel];
    z1[channel] = b1 * x - a1 * y + z2[channel];
    z2[channel] = b2 * x - a2 * y;
    return y;
}

LoudnessMeter::LoudnessMeter(uint32_t sampleRate) : stepFrames_(static_cast<int>(sampleRate / 10)) {
    const double rate = sampleRate;
    {
        // The tangent prewarps the frequency so that the bilinear transform leaves it in place.
        // Dividing by a0 gives the form Run expects.
        const double k = std::tan(std::numbers::pi * ShelfHz / rate);
        const double vh = std::pow(10.0, ShelfDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / ShelfQ + k * k;
        shelf_ = {(vh + vb * k / ShelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0,
                  (vh - vb * k / ShelfQ + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                  (1.0 - k / ShelfQ + k * k) / a0};
    }
    {
        const double k = std::tan(std::numbers::pi * HighPassHz / rate);
        const double a0 = 1.0 + k / HighPassQ + k * k;
        highPass_ = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / HighPassQ + k * k) / a0};
    }
}

void LoudnessMeter::Add(const float* left, const float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        const double l = highPass_.Run(0, shelf_.Run(0, left[i]));
        const double r = highPass_.Run(1, shelf_.Run(1, right[i]));
        stepPower_ += l * l + r * r;
        if (++inStep_ < stepFrames_) {
            continue;
        }
        // A ring of the last four steps: each new one replaces the oldest. At 48 kHz a block spans
        // 19200 frames and a new one ends every 4800.
        steps_[stepsSeen_ % 4] = stepPower_;
        ++stepsSeen_;
        stepPower_ = 0;
        inStep_ = 0;
        if (stepsSeen_ >= 4) {
            blocks_.push_back((steps_[0] + steps_[1] + steps_[2] + steps_[3]) /
                              (4.0 * stepFrames_));
        }
    }
}

double LoudnessMeter::Integrated() const {
    // The gates compare powers, which spares a logarithm per block; -70 LUFS is about 1.17e-7.
    const double absolute = std::pow(10.0, (AbsoluteGate - Offset) / 10.0);
    double sum = 0;
    int count = 0;
    for (double block : blocks_) {
        if (block > absolute) {
            sum += block;
            ++count;
        }
    }
    if (count == 0) {
        return -std::numeric_limits<double>::infinity();
    }
    // Ten LU down is a tenth of the power: a mean of 0.02 sets the gate at 0.002.
    const double relative = sum / count * std::pow(10.0, RelativeGate / 10.0);
    sum = 0;
    count = 0;
    for (double block : blocks_) {
        if (block > absolute && block > relative) {
            sum += block;
            ++count;
        }
    }
    return Lufs(sum / count);
}

} // namespace k3
