// The default saver procedure alone, on a window of a class of the test's own: what closes a
// saver and what does not.
#include "scrnsave/scrnsave.h"
#include "user/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Forwards each message unchanged, so whatever a row observes is the doing of DefScreenSaverProc
// and not of this class.
LRESULT PlainSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefScreenSaverProc(window, message, wParam, lParam);
}

struct Input {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct Row {
    const char* what;
    POINT cursor; // where GetCursorPos finds the pointer
    std::vector<Input> inputs;
    bool closes;
};

// Runs the saver window through the inputs; true when it closed and the loop ended with 0.
bool Closes(const Row& row) {
    // Closes runs once per row, and registering a class name a second time fails, so the result of
    // the first registration is kept for the later calls.
    static bool registered = false;
    if (!registered) {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = PlainSaverProc;
        windowClass.lpszClassName = "PlainSaverClass";
        registered = RegisterClass(&windowClass) != FALSE;
    }
    // The pointer is placed before the window exists. Activation messages carry no position, so
    // those rows depend on what GetCursorPos reports and not on an lParam.
    SetCursorPos(row.cursor.x, row.cursor.y);
    HWND window = CreateWindowEx(0, "PlainSaverClass", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0,
                                 0, 0, nullptr);
    EXPECT_NE(window, 0);
    for (const Input& input : row.inputs) {
        // Posting queues the inputs in row order, so a close that one of them posts lands behind
        // the rest of the row and behind the first marker.
        PostMessage(window, input.message, input.wParam, input.lParam);
    }
    PostMessage(window, WM_USER, 0, 0); // the end of this row's input
    MSG msg;
    bool quit = false;
    while (true) {
        if (!GetMessage(&msg, 0, 0, 0)) {
            quit = true;
            EXPECT_EQ(msg.wParam, 0) << "the saver quits with code 0";
            break;
        }
        // Two markers, so that a close the first input posted is handled before the row ends.
        if (msg.message == WM_USER) {
            // For a key the queue runs: key, WM_USER; handling the key adds WM_CLOSE; handling
            // WM_USER adds WM_USER + 1 behind it. The close is therefore dispatched before the
            // second marker can end the loop.
            PostMessage(window, WM_USER + 1, 0, 0);
            continue;
        }
        if (msg.message == WM_USER + 1) {
            break;
        }
        DispatchMessage(&msg);
    }
    bool closed = !IsWindow(window);
    if (!closed) {
        // The quit message of a surviving window has to be consumed here, or the next row's first
        // GetMessage would return it and end that row at once.
        DestroyWindow(window);
        MSG rest;
        EXPECT_FALSE(GetMessage(&rest, 0, 0, 0)) << "WM_DESTROY posts the quit message";
    }
    // Both halves are needed: a window that vanished without a quit message, or a quit with the
    // window still there, does not count as closed.
    return closed && quit;
}

// Packs x into the low word and y into the high word, as mouse messages carry them: At(102, 101)
// is 0x00650066.
LPARAM At(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

TEST(DefScreenSaverProc, ClosesOnInputAndOnRealMovementOnly) {
    win16::UseClock(win16::ClockKind::Virtual);
    // Movement is the sum of both axes, measured from the first recorded position: (100,100) to
    // (102,101) gives 2 + 1 = 3 and stays open, (102,102) gives 2 + 2 = 4 and closes. Lost
    // activation applies the same measure to the pointer: from (5,5) to (50,50) is 90.
    const Row rows[] = {
        {"nothing", {5, 5}, {}, false},
        {"key", {5, 5}, {{WM_KEYDOWN, VK_SPACE, 1}}, true},
        {"system key", {5, 5}, {{WM_SYSKEYDOWN, VK_F10, 1}}, true},
        {"left button", {5, 5}, {{WM_LBUTTONDOWN, 0, At(5, 5)}}, true},
        {"right button", {5, 5}, {{WM_RBUTTONDOWN, 0, At(5, 5)}}, true},
        {"middle button", {5, 5}, {{WM_MBUTTONDOWN, 0, At(5, 5)}}, true},
        {"first move only records", {5, 5}, {{WM_MOUSEMOVE, 0, At(100, 100)}}, false},
        {"3 pixels is a tremor",
         {5, 5},
         {{WM_MOUSEMOVE, 0, At(100, 100)}, {WM_MOUSEMOVE, 0, At(102, 101)}},
         false},
        {"4 pixels is a movement",
         {5, 5},
         {{WM_MOUSEMOVE, 0, At(100, 100)}, {WM_MOUSEMOVE, 0, At(102, 102)}},
         true},
        {"distance counts from the first position, not the last",
         {5, 5},
         {{WM_MOUSEMOVE, 0, At(100, 100)},
          {WM_MOUSEMOVE, 0, At(101, 101)},
          {WM_MOUSEMOVE, 0, At(102, 102)}},
         true},
        {"activation lost with the pointer still",
         {5, 5},
         {{WM_MOUSEMOVE, 0, At(5, 5)}, {WM_ACTIVATEAPP, FALSE, 0}},
         false},
        {"activation lost after the pointer moved away",
         {50, 50},
         {{WM_MOUSEMOVE, 0, At(5, 5)}, {WM_ACTIVATEAPP, FALSE, 0}},
         true},
        {"activation lost first is only a first position", {50, 50}, {{WM_ACTIVATE, 0, 0}}, false},
        {"activation gained",
         {50, 50},
         {{WM_MOUSEMOVE, 0, At(5, 5)}, {WM_ACTIVATEAPP, TRUE, 0}},
         false},
        {"screen-save command ignored", {5, 5}, {{WM_SYSCOMMAND, SC_SCREENSAVE, 0}}, false},
        {"close command ignored", {5, 5}, {{WM_SYSCOMMAND, SC_CLOSE, 0}}, false},
        {"WM_CLOSE closes", {5, 5}, {{WM_CLOSE, 0, 0}}, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Closes(row), row.closes) << row.what;
    }
}

TEST(DefScreenSaverProc, HarmlessForAWindowAlreadyGone) {
    static bool registered = false;
    if (!registered) {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = PlainSaverProc;
        windowClass.lpszClassName = "GoneSaverClass";
        registered = RegisterClass(&windowClass) != FALSE;
    }
    HWND window =
        CreateWindowEx(0, "GoneSaverClass", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0);
    // ShowCursor returns the new display count, and the cursor is hidden while that is below 0. A
    // result of 0 shows the count was -1; the next call puts it back.
    EXPECT_EQ(ShowCursor(TRUE), 0) << "the cursor is hidden over the saver";
    ShowCursor(FALSE);
    DestroyWindow(window);
    EXPECT_EQ(ShowCursor(FALSE), -1) << "and shown again once it is gone";
    ShowCursor(TRUE);
    MSG msg;
    // Takes the quit message of the destroyed window out of the queue, so that a quit found later
    // could only come from the calls below.
    ASSERT_FALSE(GetMessage(&msg, 0, 0, 0));
    // The procedure is called directly because the handle no longer names a window that a
    // dispatched message could reach.
    for (UINT message : {WM_KEYDOWN, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_ACTIVATEAPP, WM_CLOSE}) {
        EXPECT_EQ(DefScreenSaverProc(window, message, 0, 0), 0);
    }
    // A marker for no window: had one of the calls above posted a quit or a close, GetMessage
    // would not return this message first.
    PostMessage(0, WM_USER, 0, 0);
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_USER) << "no second quit message, no close posted";
}

} // namespace
