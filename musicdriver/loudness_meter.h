// Integrated loudness of stereo float audio, as broadcasters and players measure it (ITU-R
// BS.1770): the signal through the K-weighting filter (a high shelf for the head's effect, a high
// pass for what the ear hardly hears), its power over 400 ms blocks that overlap by 300 ms, the
// blocks below -70 LUFS and those 10 LU below the mean of the rest left out. A 0 dBFS sine of
// 1 kHz in both channels reads 0 LUFS.
#pragma once

#include <cstdint>
#include <vector>

namespace k3 {

class LoudnessMeter {
  public:
    explicit LoudnessMeter(uint32_t sampleRate);

    void Add(const float* left, const float* right, int frames);
    // In LUFS; -infinity when no block was loud enough to count.
    double Integrated() const;

  private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1[2] = {0, 0};
        double z2[2] = {0, 0};
        double Run(int channel, double x);
    };

    Biquad shelf_;
    Biquad highPass_;
    int stepFrames_;       // 100 ms: blocks are four steps
    int inStep_ = 0;       // frames of the current step so far
    double stepPower_ = 0; // its sum of squares, both channels
    double steps_[4] = {0, 0, 0, 0};
    int stepsSeen_ = 0;
    std::vector<double> blocks_; // the mean power of each whole block
};

} // namespace k3
