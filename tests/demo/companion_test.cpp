// The companion saver's decisions, without a display: which input ends it, and a sky that
// stays on the screen.
#include "input_watch.h"
#include "monitor_sky.h"
#include "starfield.h"

#include <gtest/gtest.h>

#include <cmath>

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
        {"a jitter of three pixels in all",
         {{Input::Pointer, 50, 50}, {Input::Pointer, 52, 49}, {Input::Pointer, 49, 48}},
         -1},
        {"two pixels right and two down, as the saver counts",
         {{Input::Pointer, 50, 50}, {Input::Pointer, 52, 52}},
         1},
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

using companion::Area;

TEST(Companion, EachMonitorOfTheWindowGetsItsOwnArea) {
    const std::vector<Area> sideBySide = {{0, 0, 640, 480}, {640, 0, 640, 480}};
    struct Row {
        const char* what;
        std::vector<Area> monitors;
        Area window;
        std::vector<Area> areas;
    } rows[] = {
        {"one window over two monitors",
         sideBySide,
         {0, 0, 1280, 480},
         {{0, 0, 640, 480}, {640, 0, 640, 480}}},
        {"a framework's window on the second", sideBySide, {640, 0, 640, 480}, {{0, 0, 640, 480}}},
        {"a window across the seam",
         sideBySide,
         {600, 100, 100, 50},
         {{0, 0, 40, 50}, {40, 0, 60, 50}}},
        {"monitors of two sizes, one above the other",
         {{0, 0, 1024, 768}, {0, 768, 800, 600}},
         {0, 0, 1024, 1368},
         {{0, 0, 1024, 768}, {0, 768, 800, 600}}},
        {"no monitors known", {}, {0, 0, 800, 600}, {{0, 0, 800, 600}}},
        {"a window off every monitor", sideBySide, {2000, 0, 10, 10}, {{0, 0, 10, 10}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(companion::MonitorAreas(row.monitors, row.window), row.areas);
    }
}

// A star flies straight out of the middle of its own monitor: between two frames it moves away
// from that monitor's centre along the line through it, never from the seam of the window.
TEST(Companion, StarsFlyFromTheMiddleOfEachMonitor) {
    const std::vector<Area> areas = {{0, 0, 640, 480}, {640, 0, 640, 480}};
    int compared = 0;
    for (uint32_t run = 0; run < 20; ++run) {
        companion::MonitorSky sky(1);
        sky.SetAreas(areas);
        for (uint32_t skip = 0; skip < run; ++skip) {
            sky.Advance(0.5f); // another star each run
        }
        std::vector<companion::Dot> before = sky.Project();
        sky.Advance(0.05f);
        std::vector<companion::Dot> after = sky.Project();
        if (before.size() != 2 || after.size() != 2) {
            continue; // a star was born or left the view in between
        }
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const Area& area = areas[i];
            double cx = area.x + area.width / 2.0, cy = area.y + area.height / 2.0;
            double x0 = before[i].x - cx, y0 = before[i].y - cy;
            double x1 = after[i].x - cx, y1 = after[i].y - cy;
            EXPECT_GE(before[i].x, area.x);
            EXPECT_LT(before[i].x, area.x + area.width);
            EXPECT_GE(x1 * x1 + y1 * y1, x0 * x0 + y0 * y0); // outward
            // Along the radius: the two offsets are parallel, but for the rounding to pixels.
            double cross = x0 * y1 - y0 * x1;
            EXPECT_LE(std::abs(cross), 2 * (std::hypot(x0, y0) + std::hypot(x1, y1)));
        }
        ++compared;
    }
    EXPECT_GT(compared, 5);
}

} // namespace
