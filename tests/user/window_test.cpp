// Windows, classes, the default procedure and focus on the headless backend.
#include "user/user.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
};
// The recorder is a plain function, so what it sees and how it should behave pass through these
// globals. SetUp resets the message list and the two switches, but not createdName and
// createdParam, which keep the values of the last WM_CREATE.
std::vector<Seen> seen;
std::string createdName;
void* createdParam = nullptr;
LRESULT createAnswer = 0;
bool destroyChildInDestroy = false;

LRESULT CALLBACK_Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before the message is handled, so a child destroyed from inside its parent's
    // WM_DESTROY still stands after the parent in the list.
    seen.push_back({window, message, wParam});
    if (message == WM_CREATE) {
        const CREATESTRUCT* create = win16::CreateParams(lParam);
        createdName = create != nullptr && create->lpszName ? create->lpszName : "<none>";
        createdParam = create != nullptr ? create->lpCreateParams : nullptr;
        // The answer decides whether the window comes into being: 0 lets creation go on, -1 makes
        // CreateWindowEx return 0.
        return createAnswer;
    }
    if (message == WM_DESTROY && destroyChildInDestroy) {
        // A parent reading or destroying its children during WM_DESTROY must be safe.
        for (HWND child = 0x100; child < 0x400; child += 2) {
            if (GetParent(child) == window) {
                DestroyWindow(child);
            }
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// ASSERT_TRUE returns from this function alone, so after a failed registration the test body still
// runs; done stays false and the next SetUp tries again.
void RegisterOnce() {
    static bool done = false;
    if (done) {
        return;
    }
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = CALLBACK_Recorder;
    windowClass.lpszClassName = "RecorderClass";
    windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
    ASSERT_TRUE(RegisterClass(&windowClass));
    done = true;
}

class WindowTest : public ::testing::Test {
  protected:
    // A test that ends early on an ASSERT may leave createAnswer at -1 or the destroy switch on,
    // and either would upset the windows of the next test.
    void SetUp() override {
        RegisterOnce();
        seen.clear();
        createAnswer = 0;
        destroyChildInDestroy = false;
    }
    HWND Make(const char* name, DWORD style = WS_POPUP, HWND parent = 0, int id = 0) {
        // The class was registered as "RecorderClass"; the lower case here makes each window made
        // this way depend on class names matching in any case. The menu argument carries the
        // control id when the style is WS_CHILD.
        return CreateWindowEx(0, "recorderclass", name, style, 0, 0, 10, 10, parent,
                              static_cast<HMENU>(id), 0, nullptr);
    }
    std::vector<UINT> Messages(HWND window) {
        std::vector<UINT> result;
        for (const Seen& s : seen) {
            if (s.window == window) {
                result.push_back(s.message);
            }
        }
        return result;
    }
};

TEST_F(WindowTest, CreationDeliversCreateStructAndRefusals) {
    int marker = 0;
    HWND window =
        CreateWindowEx(0, "RECORDERCLASS", "Title", WS_POPUP, 1, 2, 3, 4, 0, 0, 0, &marker);
    ASSERT_NE(window, 0);
    // Even handles are what the recorder's scan for children counts on when it steps by 2.
    EXPECT_EQ(window % 2, 0);
    EXPECT_EQ(createdName, "Title");
    EXPECT_EQ(createdParam, &marker);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));

    createAnswer = -1;
    EXPECT_EQ(Make("refused"), 0);
    createAnswer = 0;
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    // WS_CHILD without a parent is refused, since Make passes 0 as the parent by default.
    EXPECT_EQ(Make("orphan child", WS_CHILD), 0);
    EXPECT_EQ(win16::CreateParams(0), nullptr);
}

TEST_F(WindowTest, DestroyReachesParentThenChildrenBeforeReturning) {
    // Both passes must give the same order, with one WM_DESTROY per window. In the second the
    // recorder destroys the child during the parent's WM_DESTROY, and the grandchild during the
    // child's, so the outer DestroyWindow must cope with children that are already gone.
    for (bool destroyInHandler : {false, true}) {
        SCOPED_TRACE(destroyInHandler ? "parent destroys its children itself" : "plain");
        destroyChildInDestroy = destroyInHandler;
        HWND parent = Make("parent");
        HWND child = Make("child", WS_CHILD, parent, 7);
        HWND grandchild = Make("grandchild", WS_CHILD, child, 8);
        ASSERT_NE(grandchild, 0);
        EXPECT_EQ(GetParent(grandchild), child);
        // The timer and the posted message are left pending on purpose, to show below that neither
        // outlives the child.
        EXPECT_TRUE(SetTimer(child, 1, 100, nullptr));
        PostMessage(child, WM_USER, 0, 0);
        // Drops the messages of creation, so that the list holds what DestroyWindow causes.
        seen.clear();
        EXPECT_TRUE(DestroyWindow(parent));
        std::vector<HWND> order;
        for (const Seen& s : seen) {
            if (s.message == WM_DESTROY) {
                order.push_back(s.window);
            }
        }
        EXPECT_EQ(order, (std::vector<HWND>{parent, child, grandchild}));
        for (HWND window : {parent, child, grandchild}) {
            EXPECT_FALSE(IsWindow(window));
        }
        EXPECT_FALSE(KillTimer(child, 1)) << "a dead window's timers die with it";
        // Nothing posted to the dead child is delivered.
        PostQuitMessage(0);
        MSG msg;
        // Posted messages come before the quit, so a WM_USER left over for the dead child would be
        // returned here and make the result true. Taking the quit also leaves the queue clear for
        // the second pass.
        EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
        EXPECT_EQ(msg.message, WM_QUIT);
    }
}

TEST_F(WindowTest, TextIsCutToTheBufferLessOne) {
    HWND window = Make("Kadenzo");
    struct Row {
        int size;
        int count;
        const char* text;
    } rows[] = {{8, 7, "Kadenzo"}, {20, 7, "Kadenzo"}, {7, 6, "Kadenz"}, {1, 0, ""}, {0, 0, "#"}};
    // The size includes the closing NUL: 8 holds all 7 letters of "Kadenzo", 7 cuts it to the 6 of
    // "Kadenz", and 1 leaves room for the NUL alone.
    for (const Row& row : rows) {
        char buffer[32];
        // The '#' filling shows whether anything was written. The NUL in the last byte stops
        // EXPECT_STREQ inside the buffer even if the call wrote no end of its own.
        std::memset(buffer, '#', sizeof buffer);
        buffer[31] = '\0';
        int count = GetWindowText(window, buffer, row.size);
        EXPECT_EQ(count, row.count) << "size " << row.size;
        if (row.size > 0) {
            EXPECT_STREQ(buffer, row.text) << "size " << row.size;
        } else {
            EXPECT_EQ(buffer[0], '#') << "size 0 writes nothing";
        }
    }
    EXPECT_TRUE(SetWindowText(window, "New"));
    EXPECT_EQ(SendMessage(window, WM_GETTEXTLENGTH, 0, 0), 3);
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window)) << "the default WM_CLOSE destroys the window";
}

TEST_F(WindowTest, FocusMovesWithMessagesAndLeavesDeadWindows) {
    HWND a = Make("a");
    HWND b = Make("b");
    // Focus may be left over from an earlier test; clearing it is what lets the first SetFocus
    // answer 0 for "nobody had it".
    SetFocus(0);
    seen.clear();
    EXPECT_EQ(SetFocus(a), 0);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(Messages(a), (std::vector<UINT>{WM_SETFOCUS, WM_KILLFOCUS}));
    EXPECT_EQ(Messages(b), (std::vector<UINT>{WM_SETFOCUS}));
    DestroyWindow(b);
    EXPECT_EQ(GetFocus(), 0);
    EXPECT_EQ(SetFocus(b), 0) << "a dead window cannot take the focus";
    EXPECT_EQ(GetFocus(), 0);
    // EnableWindow returns whether the window was disabled before the call, not whether the call
    // worked, hence FALSE first and TRUE second.
    EXPECT_FALSE(EnableWindow(a, FALSE)) << "was enabled";
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_TRUE(EnableWindow(a, TRUE)) << "was disabled";
    DestroyWindow(a);
}

TEST_F(WindowTest, ShowingATopLevelWindowActivatesIt) {
    HWND window = Make("shown", WS_POPUP | WS_VISIBLE);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_EQ(GetFocus(), window);
    HWND child = Make("child", WS_CHILD, window, 3);
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(child, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
    // The child's own state is not touched here; IsWindowVisible turns false for it because its
    // parent is hidden.
    ShowWindow(window, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child)) << "a child shows only inside a visible parent";
    DestroyWindow(window);
    EXPECT_EQ(GetActiveWindow(), 0);
}

TEST(RegisteredMessages, OneNumberPerNameInAnyCase) {
    UINT a = RegisterWindowMessage("KZ30NOTEON");
    UINT b = RegisterWindowMessage("KZ30ALLOFF");
    // Windows gives registered messages numbers from 0xC000 up, which keeps them clear of the
    // WM_USER range that programs number themselves.
    EXPECT_GE(a, 0xC000);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage("kz30noteon"), a);
    EXPECT_EQ(RegisterWindowMessage("Kz30AllOff"), b);
    EXPECT_EQ(RegisterWindowMessage(""), 0);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0);
}

TEST(FarPointer, TicketsTurnBackAndStaleOnesDoNot) {
    int value = 0;
    LPARAM ticket = win16::PointerToParam(&value);
    EXPECT_GT(ticket, 0);
    EXPECT_EQ(win16::ParamToPointer(ticket), &value);
    EXPECT_EQ(win16::PointerToParam(nullptr), 0);
    EXPECT_EQ(win16::ParamToPointer(0), nullptr);
    EXPECT_EQ(win16::ParamToPointer(12345), nullptr) << "a number that was never a ticket";
    // 65536 further tickets are enough to come round to the first one's slot. The address of i is
    // the same in each call, so this also relies on a repeated pointer getting a new ticket.
    for (int i = 0; i < 0x10000; ++i) {
        win16::PointerToParam(&i);
    }
    EXPECT_EQ(win16::ParamToPointer(ticket), nullptr) << "its slot has been reused";
}

TEST(SystemCalls, MetricsCursorAndStockObjects) {
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
    // ShowCursor returns a running count, not a state. The two hides and two shows balance, which
    // brings the count back to 0 for whatever runs next.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), 0);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), GetStockObject(0));
    EXPECT_EQ(GetStockObject(-1), 0);
}

} // namespace
