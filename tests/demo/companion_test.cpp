// The companion saver's decisions, without a display: which input ends it, and a sky that
// stays on the screen.
#include "input_watch.h"
#include "starfield.h"

#include <gtest/gtest.h>

namespace {

using companion::Input;

TEST(Companion, InputThatEndsIt) {
    struct Step {
        Input input;
        int x, y;
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
        int endsAt; // the step that ends it, -1 for none
    } rows[] = {
        {"the window maps under a still pointer",
         {{Input::Pointer, 50, 50}, {Input::Pointer, 50, 50}, {Input::Pointer, 50, 50}},
         -1},
        {"a jitter of three pixels",
         {{Input::Pointer, 50, 50}, {Input::Pointer, 53, 47}, {Input::Pointer, 47, 53}},
         -1},
        {"four pixels across", {{Input::Pointer, 50, 50}, {Input::Pointer, 54, 50}}, 1},
        {"four pixels down", {{Input::Pointer, 50, 50}, {Input::Pointer, 50, 46}}, 1},
        {"a slow drift from the first place",
         {{Input::Pointer, 0, 0}, {Input::Pointer, 2, 0}, {Input::Pointer, 4, 0}},
         2},
        {"a key at once", {{Input::Key, 0, 0}}, 0},
        {"a button after a still pointer", {{Input::Pointer, 9, 9}, {Input::Button, 9, 9}}, 1},
        {"the first report far from the middle", {{Input::Pointer, 900, 700}}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        companion::InputWatch watch;
        int endedAt = -1;
        for (std::size_t i = 0; i < row.steps.size() && endedAt < 0; ++i) {
            if (watch.Ends(row.steps[i].input, row.steps[i].x, row.steps[i].y)) {
                endedAt = static_cast<int>(i);
            }
        }
        EXPECT_EQ(endedAt, row.endsAt);
    }
}

TEST(Companion, StarsStayInTheSkyAndKeepMoving) {
    companion::Starfield sky(200, 7);
    std::vector<companion::Dot> before = sky.Project(640, 480);
    EXPECT_GT(before.size(), 50u);               // a good part of the sky is on the screen
    for (int frame = 0; frame < 3000; ++frame) { // 100 seconds at 30 frames a second
        sky.Advance(1.0f / 30);
    }
    for (const companion::Star& star : sky.Stars()) {
        EXPECT_GT(star.z, 0.0f);
        EXPECT_LE(star.z, 1.0f);
        EXPECT_LE(std::abs(star.x), 1.0f);
        EXPECT_LE(std::abs(star.y), 1.0f);
    }
    std::vector<companion::Dot> after = sky.Project(640, 480);
    EXPECT_GT(after.size(), 50u);
    for (const companion::Dot& dot : after) {
        EXPECT_GE(dot.x, 0);
        EXPECT_LT(dot.x, 640);
        EXPECT_GE(dot.y, 0);
        EXPECT_LT(dot.y, 480);
    }
    EXPECT_FALSE(before.size() == after.size() && before[0].x == after[0].x &&
                 before[0].y == after[0].y);
    EXPECT_TRUE(companion::Starfield(10, 1).Project(0, 0).empty()); // no screen, no crash
}

} // namespace
