/*
 * Checks the number conversions that the track readers rest on, each against a table of inputs and
 * expected results: variable-length quantities, tempo in microseconds per quarter to beats per
 * minute, and byte swapping. The functions are called directly on small buffers, with no song file
 * and no shared state.
 */
#include "songfiles/byte_order.h"
#include "songfiles/loader.h"
#include "songfiles/track_readers.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DecodeVarLen, DecodesUpToFourGroups) {
    struct Row {
        std::vector<uint8_t> bytes; // padded to four with bytes the decoder must not reach
        uint32_t value;
    };
    // Each byte gives its low seven bits, highest group first: 0xC0 0x00 is 0x40 shifted left by
    // seven, or 0x2000.
    const Row rows[] = {
        {{0x00}, 0},
        {{0x40}, 0x40},
        {{0x7F}, 0x7F},
        {{0x81, 0x00}, 0x80},
        {{0xC0, 0x00}, 0x2000},
        {{0xFF, 0x7F}, 0x3FFF},
        {{0x81, 0x80, 0x00}, 0x4000},
        {{0xFF, 0xFF, 0x7F}, 0x1FFFFF},
        {{0x81, 0x80, 0x80, 0x00}, 0x200000},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
        // A fourth byte that still has its top bit set ends the quantity all the same.
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x0FFFFFFF},
        {{0x80, 0x80, 0x80, 0x81}, 0x01},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::vector<uint8_t> bytes = rows[i].bytes;
        // The 0xFF filler has its top bit set, so a decoder that read on would shift in more one
        // bits and miss the expected value.
        bytes.resize(8, 0xFF);
        EXPECT_EQ(DecodeVarLen(bytes.data()), rows[i].value) << "row " << i;
    }
}

TEST(TempoToBpm, DividesAMinuteByTheQuarterAndClamps) {
    struct Row {
        uint32_t microseconds;
        uint8_t bpm;
    };
    const Row rows[] =
        {
            {500000, 120},  {250000, 240}, {240000, 240}, {1500000, 40},
            {1500001, 40},  {1000000, 60}, {600000, 100}, {1, 240},
            {0xFFFFFF, 40}, {0, 240}, // no time at all: no division, the fastest tempo
        };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        uint32_t v = rows[i].microseconds;
        // Most significant byte first, as in a tempo event: 500000 is stored as 07 A1 20.
        uint8_t bytes[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v)};
        EXPECT_EQ(ReadBigEndian24(bytes), v) << "row " << i;
        EXPECT_EQ(TempoToBpm(bytes), rows[i].bpm) << "row " << i;
    }
}

TEST(SwapBytes, ReversesTheBytes) {
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(SwapBytes16(0x00FF), 0xFF00);
    EXPECT_EQ(SwapBytes32(0x12345678), 0x78563412u);
    EXPECT_EQ(SwapBytes32(0x000000FF), 0xFF000000u);
    EXPECT_EQ(SwapBytes32(0x80000001), 0x01000080u);
}
