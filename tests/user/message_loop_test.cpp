// The queue, the quit message and message timers on the virtual clock.
#include "user/clock.h"
#include "user/pointer_motion.h"
#include "user/user.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Tick {
    UINT id;
    DWORD time;
};
// Global because the window procedure has no fixture to write to; SetUp empties it before each
// test.
std::vector<Tick> ticks;

LRESULT LoopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        // A tick is recorded only when DispatchMessage brings the timer message here; GetMessage
        // alone adds nothing.
        ticks.push_back({wParam, GetTickCount()});
    }
    return DefWindowProc(window, message, wParam, lParam);
}

class MessageLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp runs for each test, but the class is registered once in the process and then
        // shared.
        static bool registered = false;
        if (!registered) {
            WNDCLASS windowClass{};
            windowClass.lpfnWndProc = LoopProc;
            windowClass.lpszClassName = "LoopClass";
            ASSERT_TRUE(RegisterClass(&windowClass));
            registered = true;
        }
        // The clock goes back to its start before any timer is set, so the tests can expect
        // absolute times such as 100 and 250.
        win16::UseClock(win16::ClockKind::Virtual);
        win16::ResetVirtualClock();
        ticks.clear();
        window = CreateWindowEx(0, "LoopClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
        ASSERT_NE(window, 0);
    }
    void TearDown() override { DestroyWindow(window); }
    HWND window = 0;
};

TEST_F(MessageLoop, PostedMessagesComeInOrderThenTheQuit) {
    PostMessage(window, WM_USER + 1, 1, 0);
    PostMessage(window, WM_USER + 2, 2, 0);
    PostQuitMessage(3);
    PostMessage(window, WM_USER + 3, 3, 0);
    std::vector<UINT> got;
    MSG msg;
    // GetMessage returns 0 for the quit message but still fills msg, so the exit code 3 can be
    // read from wParam after the loop.
    while (GetMessage(&msg, 0, 0, 0)) {
        got.push_back(msg.message);
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}))
        << "the quit message waits for the posted ones";
    EXPECT_EQ(msg.wParam, 3);
    EXPECT_FALSE(PostMessage(0x7FFE, WM_USER, 0, 0)) << "no such window";
}

TEST_F(MessageLoop, FilteredGetMessageLeavesOthersQueued) {
    PostMessage(window, WM_USER + 1, 0, 0);
    PostMessage(window, WM_USER + 5, 0, 0);
    MSG msg;
    // The range lets through one message number, so the later post is taken ahead of the earlier
    // one.
    ASSERT_TRUE(GetMessage(&msg, window, WM_USER + 5, WM_USER + 5));
    EXPECT_EQ(msg.message, WM_USER + 5);
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1);
}

TEST_F(MessageLoop, VirtualClockJumpsToEachTimerInTimeOrder) {
    ASSERT_EQ(SetTimer(window, 1, 100, nullptr), 1);
    ASSERT_EQ(SetTimer(window, 2, 250, nullptr), 2);
    MSG msg;
    // With nothing posted, GetMessage moves the clock to the next timer due. Timer 1 falls at 100,
    // 200, 300, 400 and 500 and timer 2 at 250 and 500, which makes the seven ticks.
    while (ticks.size() < 7 && GetMessage(&msg, 0, 0, 0)) {
        DispatchMessage(&msg);
    }
    std::vector<std::pair<UINT, DWORD>> got;
    for (const Tick& tick : ticks) {
        got.emplace_back(tick.id, tick.time);
    }
    std::vector<std::pair<UINT, DWORD>> expected = {{1, 100}, {1, 200}, {2, 250}, {1, 300},
                                                    {1, 400}, {1, 500}, {2, 500}};
    // Timers due at the same moment tick in the order they were set.
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(KillTimer(window, 2));
    EXPECT_FALSE(KillTimer(window, 2));
    ticks.clear();
    while (ticks.size() < 2 && GetMessage(&msg, 0, 0, 0)) {
        DispatchMessage(&msg);
    }
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].id, 1u);
    EXPECT_EQ(ticks[1].time, 700u);
    KillTimer(window, 1);
}

TEST_F(MessageLoop, PostedMessagesGoBeforeDueTimers) {
    SetTimer(window, 1, 100, nullptr);
    // Timer 1 is overdue before anything is posted, so the order seen below comes from priority
    // and not from time.
    win16::AdvanceVirtualClock(1000);
    PostMessage(window, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(SetTimer(0x7FFE, 1, 100, nullptr), 0) << "no such window";
    KillTimer(window, 1);
}

TEST(PointerMotion, AMovementIsMoreThanThreePixelsInAll) {
    // X11 reports the unchanged position on enter and on the first motions after mapping, and a
    // resting hand jitters; a movement is counted from the last place that counted.
    struct Row {
        int x, y;
        bool moved;
    } rows[] = {{10, 10, false}, {10, 10, false}, {11, 10, false}, {12, 11, false}, {12, 12, true},
                {12, 12, false}, {15, 12, false}, {16, 12, true},  {0, 0, true}};
    win16::PointerMotion pointer;
    // One object sees the rows in order, so each depends on those before. From (10, 10), (12, 11)
    // is 2 + 1 = 3 away and does not count; (12, 12) is 4 away, counts and becomes the new
    // reference, from which (15, 12) is again only 3.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(pointer.Moved(rows[i].x, rows[i].y), rows[i].moved) << "row " << i;
    }
}

} // namespace
