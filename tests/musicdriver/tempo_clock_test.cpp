/*
 * Checks how a tempo clock turns ticks into sample frames. With 120 ticks to the quarter, one tick
 * lasts rate / (2 * bpm) frames, and a tempo change starts a new segment counted from its own
 * first frame.
 */
#include "tempo_clock.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TempoClock, FramesOfTicks) {
    struct Row {
        uint32_t rate;
        uint8_t bpm;
        uint64_t tick;
        uint64_t frame;
    };
    // In the last row the product 2^40 * 22050 still fits in 64 bits.
    const std::vector<Row> rows = {
        {48000, 100, 0, 0},       {48000, 100, 1, 240},
        {48000, 100, 120, 28800}, {44100, 120, 120, 22050}, // a quarter at 120 bpm is half a second
        {44100, 97, 1, 227},                                // 227.319...: the floor
        {44100, 97, 97, 22050},   {44100, 255, 1, 86},
        {44100, 1, 1, 22050},     {44100, 120, 1ull << 40, (1ull << 40) * 22050 / 120},
    };
    for (const Row& row : rows) {
        k3::TempoClock clock(row.rate);
        clock.Reset(0, row.bpm);
        EXPECT_EQ(clock.FrameOf(row.tick), row.frame)
            << row.rate << " Hz, " << int(row.bpm) << " bpm, tick " << row.tick;
    }
}

TEST(TempoClock, ZeroTempoIsRefusedAndEarlierTicksFallOnTheSegmentStart) {
    k3::TempoClock clock(48000);
    clock.Reset(500, 100);
    // The refused tempo must leave 100 bpm in force: tick 10 is then reached at 10 * 240 = 2400
    // frames.
    EXPECT_FALSE(clock.SetTempo(10, 0));
    EXPECT_EQ(clock.Bpm(), 100);
    EXPECT_TRUE(clock.SetTempo(10, 200));
    EXPECT_EQ(clock.FrameOf(10), 500u + 2400);
    EXPECT_EQ(clock.FrameOf(5), 500u + 2400) << "a tick before the change is late";
    // Ten more ticks at 200 bpm, 120 frames each.
    EXPECT_EQ(clock.FrameOf(20), 500u + 2400 + 1200);
}
