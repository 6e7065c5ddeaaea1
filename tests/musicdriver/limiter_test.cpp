// The limiter on its own, with signals whose every sample is known.
#include "limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr double Rate = 44100;
constexpr double Pi = 3.14159265358979323846;

// A test tone as a function of the frame number, so that the value of any frame is known without
// running the limiter.
struct Signal {
    const char* what;
    std::function<float(int)> sample;
};

} // namespace

TEST(Limiter, NothingPassesTheCeilingQuietMusicPassesUntouchedAndTheGainNeverSteps) {
    const int frames = static_cast<int>(Rate);
    const Signal signals[] = {
        {"a quiet tone", [](int i) { return 0.5f * float(std::sin(2 * Pi * 440 * i / Rate)); }},
        {"a loud low tone", [](int i) { return 3.0f * float(std::sin(2 * Pi * 60 * i / Rate)); }},
        {"a lone spike in silence", [](int i) { return i == 20000 ? 4.0f : 0.0f; }},
        {"quiet, then suddenly loud",
         [](int i) {
             return (i < 22050 ? 0.3f : 2.5f) * float(std::sin(2 * Pi * 220 * i / Rate));
         }},
        {"full scale exactly", [](int i) { return i % 2 == 0 ? 1.0f : -1.0f; }},
    };
    for (const Signal& s : signals) {
        std::vector<float> left(frames), right(frames);
        for (int i = 0; i < frames; ++i) {
            left[i] = s.sample(i);
            // The right channel is the left one upside down at half the size, so the two differ
            // and a mix-up between them would show.
            right[i] = -0.5f * s.sample(i);
        }
        // Process works in place, so the input has to be kept for comparison.
        const std::vector<float> in = left;
        k3::Limiter limiter(static_cast<uint32_t>(Rate));
        // In uneven pieces, as a device asks for them.
        for (int done = 0, piece = 1; done < frames; done += piece, piece = piece * 3 % 1000 + 1) {
            // Piece sizes run 1, 4, 13, 40, 121, 364, 93 and so on, never above 1000; the last one
            // is cut to what is left.
            const int n = std::min(piece, frames - done);
            limiter.Process(left.data() + done, right.data() + done, n);
        }
        float peak = 0;
        float worstGainStep = 0;
        bool untouched = true;
        for (int i = k3::Limiter::Lookahead; i < frames; ++i) {
            // The output lags the input by the look-ahead, so frame i is held against the input
            // that many frames earlier.
            const float x = in[i - k3::Limiter::Lookahead];
            // The first frame has no frame before it to compare with.
            const float before =
                i > k3::Limiter::Lookahead ? in[i - 1 - k3::Limiter::Lookahead] : 0;
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            untouched = untouched && left[i] == x;
            // The gain on two frames in a row, where both are loud enough to tell it.
            if (std::fabs(x) > 0.05f && std::fabs(before) > 0.05f && i > k3::Limiter::Lookahead) {
                // Output divided by input gives the gain. The lone spike has only zeros around it,
                // so it is judged by its peak alone.
                worstGainStep =
                    std::max(worstGainStep, std::fabs(left[i] / x - left[i - 1] / before));
            }
        }
        EXPECT_LE(peak, k3::Limiter::Ceiling) << s.what;
        // Full scale counts as loud too, so the ceiling must lie below 1.0.
        const bool loud = s.what != std::string("a quiet tone");
        EXPECT_EQ(untouched, !loud)
            << s.what << ": only what would pass the ceiling is turned down";
        // The gain moves in straight ramps over the look-ahead, never in a step.
        EXPECT_LE(worstGainStep, 1.0f / k3::Limiter::Lookahead + 1e-4f) << s.what;
    }
}

TEST(Limiter, AfterSilenceAResetChangesNothingHeard) {
    k3::Limiter limiter(static_cast<uint32_t>(Rate));
    std::vector<float> left(4096, 2.0f), right(4096, 2.0f);
    limiter.Process(left.data(), right.data(), 4096);
    // The delay line still holds the last loud frames, not yet given out.
    EXPECT_FALSE(limiter.Silent());
    std::vector<float> zeros(k3::Limiter::Lookahead, 0.0f), zerosRight = zeros;
    limiter.Process(zeros.data(), zerosRight.data(), k3::Limiter::Lookahead);
    EXPECT_TRUE(limiter.Silent()) << "a look-ahead of zeros empties the delay line";
    // Silent() therefore speaks for the delay line only, and must not wait for the gain to return
    // to 1.
    EXPECT_LT(limiter.Gain(), 1.0f) << "the gain is still on its way back";
}

TEST(Limiter, TheOutputIsTheSameHoweverTheInputIsCutIntoCalls) {
    // Quiet music with loud bursts, silences and a lone spike, so that the limiter comes to rest
    // and leaves it again inside a call, at a call's edge and on runs shorter than its look-ahead.
    const int frames = 3 * 4096 + 77;
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        const float tone = float(std::sin(2 * Pi * 330 * i / Rate));
        const bool loud = (i / 700) % 5 == 3 || i == 9000;
        const bool silent = (i / 1100) % 4 == 1 && !loud;
        left[i] = silent ? 0.0f : (loud ? 2.0f : 0.4f) * tone;
        right[i] = silent ? 0.0f : (loud ? -1.5f : 0.2f) * tone;
    }
    auto limited = [&](const std::vector<int>& pieces) {
        std::vector<float> l = left, r = right;
        k3::Limiter limiter(static_cast<uint32_t>(Rate));
        for (int done = 0, p = 0; done < frames; ++p) {
            const int n = std::min(pieces[p % pieces.size()], frames - done);
            limiter.Process(l.data() + done, r.data() + done, n);
            done += n;
        }
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    const std::vector<float> frameByFrame = limited({1});
    for (const std::vector<int>& pieces :
         {std::vector<int>{4096}, {63, 64, 65}, {1000, 3, 130}, {frames}}) {
        EXPECT_EQ(limited(pieces), frameByFrame) << "pieces of " << pieces[0];
    }
}

TEST(Limiter, AfterAPeakTheGainComesBackToOneAndQuietMusicPassesUntouchedAgain) {
    const int frames = 3 * static_cast<int>(Rate);
    const int burst = 4410; // 0.1 s, loud
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        const float tone = float(std::sin(2 * Pi * 440 * i / Rate));
        left[i] = right[i] = (i < burst ? 3.0f : 0.5f) * tone;
    }
    const std::vector<float> in = left;
    k3::Limiter limiter(static_cast<uint32_t>(Rate));
    for (int done = 0; done < frames; done += 4096) {
        const int n = std::min(4096, frames - done);
        limiter.Process(left.data() + done, right.data() + done, n);
    }
    EXPECT_EQ(limiter.Gain(), 1.0f);
    // Two seconds after the peak the release is long over.
    for (int i = 2 * static_cast<int>(Rate); i < frames; ++i) {
        ASSERT_EQ(left[i], in[i - k3::Limiter::Lookahead]) << "frame " << i;
    }
}
