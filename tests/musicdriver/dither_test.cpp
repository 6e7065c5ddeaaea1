// The float output as dithered 16-bit samples.
#include "dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

std::vector<int16_t> Dithered(const std::vector<float>& left, const std::vector<float>& right,
                              uint32_t firstSample = 0) {
    std::vector<int16_t> out(2 * left.size());
    k3::Dither(left.data(), right.data(), static_cast<int>(left.size()), firstSample, out.data());
    return out;
}

} // namespace

TEST(Dither, SilenceStaysExactFullScaleIsClippedAndEverySampleIsWithinItsStep) {
    constexpr float Inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        int low, high; // what the sample may become
    } cases[] = {
        {0.0f, 0, 0},
        {-0.0f, 0, 0},
        {1.0f, 32766, 32767},
        {-1.0f, -32767, -32766},
        {7.5f, 32767, 32767},
        {-7.5f, -32767, -32767},
        {Inf, 32767, 32767},
        {-Inf, -32767, -32767},
        {std::nanf(""), -32767, -32767},
        {0.5f, 16382, 16385},
        {1e-9f, -1, 1},
        {-3.0f / 32767, -4, -2},
    };
    for (const auto& c : cases) {
        // Many numbers, so that the noise takes many values; left and right alike.
        const std::vector<float> in(1001, c.in);
        for (int16_t s : Dithered(in, in, 12345)) {
            ASSERT_GE(s, c.low) << c.in;
            ASSERT_LE(s, c.high) << c.in;
        }
    }
}

TEST(Dither, TheNoiseIsTriangularUnbiasedAndUnlikeFromSampleToSample) {
    // A steady quarter of a step: dithered, its mean is a quarter of a step, and the error of
    // each sample tells nothing of the next one's or of the other channel's.
    const int frames = 200000;
    const std::vector<float> in(frames, 0.25f / 32767);
    const std::vector<int16_t> out = Dithered(in, in, 777);
    double sum = 0, next = 0, across = 0, square = 0;
    for (int i = 0; i < 2 * frames; ++i) {
        ASSERT_GE(out[i], -1);
        ASSERT_LE(out[i], 1);
        const double e = out[i] - 0.25;
        sum += out[i];
        square += e * e;
        if (i + 2 < 2 * frames) {
            next += e * (out[i + 2] - 0.25);
        }
        if (i % 2 == 0) {
            across += e * (out[i + 1] - 0.25);
        }
    }
    EXPECT_NEAR(sum / (2 * frames), 0.25, 0.01);
    // Rounded after a triangular dither of one step, the error's variance is a quarter of a step
    // squared, whatever the signal.
    const double variance = square / (2 * frames);
    EXPECT_NEAR(variance, 0.25, 0.01);
    EXPECT_LT(std::fabs(next / (2 * frames) / variance), 0.02) << "from frame to frame";
    EXPECT_LT(std::fabs(across / frames / variance), 0.02) << "from channel to channel";
}

TEST(Dither, ASampleComesOutAlikeHoweverTheBufferIsCut) {
    const int frames = 1000;
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        left[i] = 0.3f * std::sin(0.05f * float(i));
        right[i] = i % 7 == 0 ? 0.0f : -0.2f * std::cos(0.031f * float(i));
    }
    const uint32_t first = 4242;
    const std::vector<int16_t> whole = Dithered(left, right, first);
    for (int piece : {1, 3, 4, 5, 13}) {
        std::vector<int16_t> cut;
        for (int at = 0; at < frames; at += piece) {
            const int n = std::min(piece, frames - at);
            const std::vector<float> l(left.begin() + at, left.begin() + at + n);
            const std::vector<float> r(right.begin() + at, right.begin() + at + n);
            const std::vector<int16_t> part = Dithered(l, r, first + 2 * uint32_t(at));
            cut.insert(cut.end(), part.begin(), part.end());
        }
        EXPECT_EQ(cut, whole) << "pieces of " << piece;
    }
}
