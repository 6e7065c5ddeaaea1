// The loudness meter against signals whose loudness is known, what the driver makes of a font's
// measured programs, and the lines of the loudness cache.
#include "font_balance.h"
#include "loudness_cache.h"
#include "loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t Rate = 44100;

double Measure(int frames, const std::function<void(int, float&, float&)>& sample) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    for (int i = 0; i < frames; ++i) {
        sample(i, left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
    }
    k3::LoudnessMeter meter(Rate);
    // In uneven pieces, as the renderer hands them over.
    for (int done = 0, piece = 7; done < frames; done += piece, piece = piece * 5 % 3001 + 1) {
        meter.Add(left.data() + done, right.data() + done, std::min(piece, frames - done));
    }
    return meter.Integrated();
}

float Sine(double hz, double dbfs, int i) {
    return static_cast<float>(std::pow(10.0, dbfs / 20) *
                              std::sin(2 * std::numbers::pi * hz * i / Rate));
}

} // namespace

// Rows whose loudness follows from the definition: a 1 kHz sine reads its level in both channels
// and 3 dB less in one; the K-weighting lifts 4 kHz and takes most of 30 Hz away; a quiet stretch
// after music is gated out rather than averaged in, all but the blocks that straddle the step.
// The last three as ffmpeg's ebur128 filter reads the same signals made by sox.
TEST(LoudnessMeter, ReadsSignalsOfKnownLoudness) {
    const int seconds3 = 3 * static_cast<int>(Rate);
    const struct {
        const char* what;
        double lufs;
        double tolerance;
        std::function<void(int, float&, float&)> sample;
    } rows[] = {
        {"1 kHz at 0 dBFS in both channels", 0.0, 0.05,
         [](int i, float& l, float& r) { l = r = Sine(1000, 0, i); }},
        {"1 kHz at -23 dBFS in both channels", -23.0, 0.05,
         [](int i, float& l, float& r) { l = r = Sine(1000, -23, i); }},
        {"1 kHz at -20 dBFS in one channel", -23.01, 0.05,
         [](int i, float& l, float& r) {
             l = Sine(1000, -20, i);
             r = 0;
         }},
        {"4 kHz at -20 dBFS, lifted by the shelf", -16.7, 0.05,
         [](int i, float& l, float& r) { l = r = Sine(4000, -20, i); }},
        {"30 Hz at -20 dBFS, mostly taken away", -29.0, 0.05,
         [](int i, float& l, float& r) { l = r = Sine(30, -20, i); }},
        {"a second of -20 dBFS, then two of -80 dBFS", -20.7, 0.05,
         [](int i, float& l, float& r) { l = r = Sine(1000, i < int(Rate) ? -20 : -80, i); }},
    };
    for (const auto& row : rows) {
        EXPECT_NEAR(Measure(seconds3, row.sample), row.lufs, row.tolerance) << row.what;
    }
    EXPECT_EQ(Measure(seconds3, [](int, float& l, float& r) { l = r = 0; }),
              -std::numeric_limits<double>::infinity())
        << "silence counts no block";
    EXPECT_EQ(Measure(int(Rate) / 5, [](int i, float& l, float& r) { l = r = Sine(1000, 0, i); }),
              -std::numeric_limits<double>::infinity())
        << "200 ms make no whole block";
}

// Every program is brought to the font's median program, within the bounds the synth can turn a
// channel; the kit sits under the melody; the gain brings the median to the target.
TEST(FontBalance, EvensTheProgramsOutAroundTheFontsMedian) {
    k3::FontLoudness loudness;
    for (int p = 0; p < k3::DrumKitEntry; ++p) {
        loudness.programs[static_cast<std::size_t>(p)] = -30.0 + (p % 3); // median -29
    }
    loudness.programs[10] = -20.0;                                    // 9 dB too loud
    loudness.programs[11] = -60.0;                                    // beyond the boost
    loudness.programs[12] = -std::numeric_limits<double>::infinity(); // silent
    loudness.programs[k3::DrumKitEntry] = -33.0;
    const k3::FontBalance balance = k3::BalanceOf(loudness);
    EXPECT_FLOAT_EQ(balance.attenuationDb[1], 0.0f) << "the median itself";
    EXPECT_FLOAT_EQ(balance.attenuationDb[0], -1.0f) << "a program 1 dB under it is lifted";
    EXPECT_FLOAT_EQ(balance.attenuationDb[10], 9.0f);
    EXPECT_FLOAT_EQ(balance.attenuationDb[11], -12.0f) << "lifted as far as the synth can";
    EXPECT_FLOAT_EQ(balance.attenuationDb[12], 0.0f) << "nothing to go by";
    EXPECT_FLOAT_EQ(balance.attenuationDb[k3::DrumKitEntry], 2.0f) << "6 dB under the median";
    EXPECT_NEAR(20 * std::log10(balance.gain), -27.5 - -29.0, 1e-9);

    const k3::FontBalance none = k3::BalanceOf(k3::FontLoudness{
        [] {
            std::array<double, k3::LoudnessEntries> silent;
            silent.fill(-std::numeric_limits<double>::infinity());
            return silent;
        }(),
    });
    EXPECT_EQ(none.gain, 1.0) << "a font that makes no sound is left alone";
}

TEST(LoudnessCache, ALineReadsBackAndADamagedOneSaysWhy) {
    k3::CacheEntry entry;
    entry.size = 5969788;
    entry.changedNanos = 1434547688000000123;
    for (int p = 0; p < k3::LoudnessEntries; ++p) {
        entry.loudness.programs[static_cast<std::size_t>(p)] = -30.25 + p * 0.01;
    }
    entry.loudness.programs[7] = -std::numeric_limits<double>::infinity();
    entry.path = "/home/a user/fonts/my font.sf2";
    const std::string line = k3::CacheLine(entry);
    k3::CacheEntry back;
    std::string defect;
    ASSERT_TRUE(k3::ParseCacheLine(line, back, defect)) << defect;
    EXPECT_EQ(back.size, entry.size);
    EXPECT_EQ(back.changedNanos, entry.changedNanos);
    EXPECT_EQ(back.path, entry.path);
    for (int p = 0; p < k3::LoudnessEntries; ++p) {
        const double was = entry.loudness.programs[std::size_t(p)];
        const double is = back.loudness.programs[std::size_t(p)];
        if (std::isinf(was)) {
            EXPECT_EQ(is, was) << p;
        } else {
            EXPECT_NEAR(is, was, 0.005) << p;
        }
    }

    const std::size_t lastNumber = line.rfind(" /");
    const struct {
        std::string line;
        const char* defect;
    } damaged[] = {
        {"", "no font size first"},
        {"x 1", "no font size first"},
        {"12 1.5", "no change time after the size"},
        {"12 15 -30.0", "program 1 has no loudness"},
        {"12 15 " + std::string(600, '7'), "program 0 has no loudness"},
        {"12 15 nan" + line.substr(line.find(' ', line.find(' ') + 1)),
         "program 0 has no loudness"},
        {line.substr(0, lastNumber), "no font path at the end"},
        {line.substr(0, lastNumber) + " fonts/relative.sf2", "no font path at the end"},
    };
    for (const auto& row : damaged) {
        k3::CacheEntry ignored;
        std::string said;
        EXPECT_FALSE(k3::ParseCacheLine(row.line, ignored, said)) << row.line.substr(0, 60);
        EXPECT_EQ(said, row.defect) << row.line.substr(0, 60);
    }
}
