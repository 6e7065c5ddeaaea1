// The rules by which the live music makes way for other programs' sound, without a server.
#include "sound_sharing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace k3 {
namespace {

using namespace std::chrono_literals;

TEST(SoundSharing, OtherStreamsAreWeighedByOwnerStateAndRole) {
    struct Row {
        bool ours, corked;
        const char* role;
        OtherStream expected;
    };
    const Row rows[] = {
        {true, false, "music", OtherStream::Ignored}, // our own stream
        {false, true, "music", OtherStream::Ignored}, // a player paused
        {false, true, nullptr, OtherStream::Ignored}, // a tab that holds a stream it does not use
        {false, false, nullptr, OtherStream::Yields}, // most programs say no role
        {false, false, "music", OtherStream::Yields}, // the user's own music
        {false, false, "video", OtherStream::Yields},
        {false, false, "phone", OtherStream::Yields}, // a call
        {false, false, "event", OtherStream::Ducks},  // a notification
        {false, false, "Notification", OtherStream::Ducks},
        {false, false, "a11y", OtherStream::Ducks},      // a screen reader
        {false, false, "eventful", OtherStream::Yields}, // a whole name, not a prefix
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ClassifyOtherStream(row.ours, row.corked, row.role), row.expected)
            << row.ours << row.corked << (row.role != nullptr ? row.role : "(none)");
    }
}

TEST(SoundSharing, SilenceEndsAfterTheOthersSettleAndALongBreakStartsTheSongOver) {
    using sharing::ComeBack;
    const sharing::Clock::time_point t0{};
    struct Row {
        const char* what;
        std::chrono::milliseconds othersEnded, now; // from the moment ours fell silent
        bool othersPlaying;
        ComeBack expected;
    };
    const Row rows[] = {
        {"others still play", 0ms, 60000ms, true, ComeBack::Not},
        {"others ended a moment ago", 5000ms, 5999ms, false, ComeBack::Not},
        {"a long break, settled", 5000ms, 6000ms, false, ComeBack::StartOver},
        {"a short break, settled", 500ms, 1500ms, false, ComeBack::PlayOn},
        {"just short enough", 2000ms, 3000ms, false, ComeBack::PlayOn},
        {"just too long", 2001ms, 3001ms, false, ComeBack::StartOver},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sharing::WhenSilent(t0 + row.now, t0, row.othersPlaying, t0 + row.othersEnded),
                  row.expected)
            << row.what;
    }
}

TEST(SoundSharing, TheGainRampsWithoutAStepAndStaysWhereItArrives) {
    GainRamp ramp;
    ramp.Target(0.0f);
    std::vector<float> frames(2 * 2 * sharing::FadeFrames, 1.0f);
    ramp.Apply(frames.data(), 2 * sharing::FadeFrames);
    float previous = 1.0f;
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        EXPECT_LE(std::abs(frames[i] - previous), 1.0f / sharing::FadeFrames + 1e-6f) << i;
        EXPECT_EQ(frames[i], frames[i + 1]) << "both channels alike at " << i;
        previous = frames[i];
    }
    EXPECT_EQ(frames[2 * sharing::FadeFrames], 0.0f) << "silent after FadeFrames";
    EXPECT_TRUE(ramp.Settled());

    ramp.Target(sharing::DuckGain);
    std::vector<float> more(2 * 2 * sharing::FadeFrames, 1.0f);
    ramp.Apply(more.data(), 2 * sharing::FadeFrames);
    EXPECT_FLOAT_EQ(more.back(), sharing::DuckGain);
    EXPECT_TRUE(ramp.Settled());
}

} // namespace
} // namespace k3
