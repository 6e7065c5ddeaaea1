#include "common/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

TEST(FindByte, FirstMatchOrMinusOne) {
    const uint8_t data[] = {'a', 'b', 0, 'b', 0xFF};
    struct Row {
        int line;
        uint8_t value;
        uint16_t count;
        int16_t expected;
    };
    const Row rows[] = {
        {1, 'a', 5, 0},  {2, 'b', 5, 1},   {3, 0, 5, 2},
        {4, 0xFF, 5, 4}, {5, 0xFF, 4, -1}, // the match lies just past count
        {6, 'a', 0, -1},                   // no bytes, no match
        {7, 'z', 5, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FindByte(data, row.value, row.count), row.expected) << "row " << row.line;
    }
}

TEST(FindByte, FarIntoALongRun) {
    std::array<uint8_t, 40000> data{};
    data[30000] = 7;
    data[30001] = 7;
    EXPECT_EQ(FindByte(data.data(), 7, 40000), 30000);
    EXPECT_EQ(FindByte(data.data(), 7, 30000), -1);
}

// Overlapping runs: each direction is right when it walks away from the bytes it still needs.
TEST(MoveBytes, DirectionsAndOverlap) {
    struct Row {
        int line;
        bool backward;
        int from, to;
        uint16_t count;
        const char* expected;
    };
    const Row rows[] = {
        {1, false, 0, 10, 4, "abcdefghijabcd"}, // apart
        {2, false, 2, 0, 5, "cdefgfghijklmn"},  // down over itself: ascending is right
        {3, true, 0, 2, 5, "ababcdehijklmn"},   // up over itself: descending is right
        {4, false, 0, 1, 4, "aaaaafghijklmn"},  // up over itself ascending smears the first byte
        {5, false, 0, 3, 0, "abcdefghijklmn"},  // nothing copied
        {6, true, 3, 0, 0, "abcdefghijklmn"},
    };
    for (const Row& row : rows) {
        char buffer[16] = "abcdefghijklmn";
        if (row.backward) {
            MoveBytesBackward(buffer + row.from, buffer + row.to, row.count);
        } else {
            MoveBytes(buffer + row.from, buffer + row.to, row.count);
        }
        EXPECT_EQ(std::string(buffer, std::strlen(row.expected)), row.expected)
            << "row " << row.line;
    }
}
