// kadenzo-saver in windows that a saver framework made, on an Xvfb display: it paints the given
// window black and follows its size without a window of its own, exactly one copy of a session
// binds the driver while the others stay silent until SIGTERM, a silent copy takes over the
// music when the playing one ends, the companion draws in the same window, and SIGTERM ends
// every copy with the driver shut down.
#include "driver_install.h"
#include "fixtures/temp_root.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool) that collide with its names.
#include "fixtures/vanishing_windows.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous, for a loaded machine: every wait ends as soon as its condition holds.
constexpr auto Patience = 20s;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = Patience) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

pid_t Start(std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("KADENZO_", 0) != 0 && v.rfind("XSCREENSAVER_WINDOW=", 0) != 0) {
            env.push_back(v);
        }
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    return pid;
}

// The exit status, or nullopt if it still runs at the deadline.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> result;
    WaitUntil(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != pid) {
                return false;
            }
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limit);
    return result;
}

void Stop(pid_t pid) {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    return std::ifstream(path).good();
}

// The processes that run on this Windows root: ours, whatever their parent now is.
int ProcessesOnRoot(const std::string& folder) {
    std::string wanted = "KADENZO_ROOT=" + folder;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string environment = ReadFile(entry.path() / "environ");
        for (std::size_t at = 0; at < environment.size();) {
            std::size_t end = environment.find('\0', at);
            if (end == std::string::npos) {
                end = environment.size();
            }
            if (environment.compare(at, end - at, wanted) == 0) {
                ++count;
                break;
            }
            at = end + 1;
        }
    }
    return count;
}

// A framework's window: a plain white top-level window, mapped.
Window MakeFrameworkWindow(Display* display, int x, int y, int width, int height) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        0, 0, WhitePixel(display, DefaultScreen(display)));
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

struct Pixels {
    long black = 0, other = 0;
};

Pixels Count(Display* display, Window window) {
    Pixels pixels;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return pixels;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return pixels;
    }
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            ++((XGetPixel(image, x, y) & 0xFFFFFF) == 0 ? pixels.black : pixels.other);
        }
    }
    XDestroyImage(image);
    return pixels;
}

bool AllBlack(Display* display, Window window) {
    Pixels pixels = Count(display, window);
    return pixels.black > 0 && pixels.other == 0;
}

// Every window on the display, at any depth, but for the root.
std::vector<Window> AllWindows(Display* display, Window under) {
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        found.push_back(children[i]);
        for (Window deeper : AllWindows(display, children[i])) {
            found.push_back(deeper);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

std::string Hex(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

class HostedSaver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        fixtures::ExpectWindowsToVanish();
        testdriver::Install(root_);
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            Stop(pid);
        }
        if (display_) {
            XCloseDisplay(display_);
        }
        EXPECT_EQ(fixtures::OtherXErrors(), 0);
    }

    pid_t Saver(std::vector<std::string> args, const std::string& log,
                std::vector<std::string> env = {}) {
        args.insert(args.begin(), KADENZO_SAVER_PATH);
        env.push_back("KADENZO_ROOT=" + root_.Folder());
        env.push_back("KADENZO_TESTDRIVER_LOG=" + log);
        pid_t pid = Start(args, env);
        started_.push_back(pid);
        return pid;
    }

    std::string Log(const char* name) const { return root_.Folder() + "/" + name; }

    Display* display_ = nullptr;
    TempRoot root_;
    std::vector<pid_t> started_;
};

TEST_F(HostedSaver, PaintsTheGivenWindowsAndOnlyOneCopyPlays) {
    Window left = MakeFrameworkWindow(display_, 0, 0, 320, 240);
    Window right = MakeFrameworkWindow(display_, 400, 0, 200, 150);
    ASSERT_FALSE(AllBlack(display_, left)) << "white before the saver paints it";
    std::size_t windowsBefore = AllWindows(display_, DefaultRootWindow(display_)).size();

    // The two ways a framework names its window: XScreenSaver's command line, and
    // xsecurelock's bare start with the window in the environment.
    pid_t music = Saver({"-window-id", Hex(left)}, Log("music.log"));
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFile(Log("music.log")).find("DetachClient") != std::string::npos;
    })) << "the first copy binds the driver";
    pid_t silent = Saver({}, Log("silent.log"), {"XSCREENSAVER_WINDOW=" + std::to_string(right)});
    EXPECT_TRUE(WaitUntil([&] { return AllBlack(display_, left); }));
    EXPECT_TRUE(WaitUntil([&] { return AllBlack(display_, right); }));
    EXPECT_EQ(AllWindows(display_, DefaultRootWindow(display_)).size(), windowsBefore)
        << "no window of their own, at any depth";

    // A framework window that grows is black all over again.
    XResizeWindow(display_, left, 480, 360);
    XSync(display_, False);
    EXPECT_TRUE(WaitUntil([&] {
        Pixels pixels = Count(display_, left);
        return pixels.black == 480 * 360;
    }));

    EXPECT_FALSE(WaitFor(silent, 500ms)) << "the silent copy runs on until it is told to end";
    EXPECT_FALSE(Exists(Log("silent.log"))) << "the second copy never loads the driver";

    kill(music, SIGTERM);
    std::optional<int> status = WaitFor(music, 2s);
    ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(ReadFile(Log("music.log")).find("ShutdownDriver"), std::string::npos);

    // The copy that is left takes over the music, in its own window, which stays black.
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(Log("silent.log")).find("DetachClient") != std::string::npos;
    })) << "the remaining copy binds the driver once the playing one has ended";
    EXPECT_TRUE(AllBlack(display_, right));
    EXPECT_EQ(AllWindows(display_, DefaultRootWindow(display_)).size(), windowsBefore);
    kill(silent, SIGTERM);
    status = WaitFor(silent, 2s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_NE(ReadFile(Log("silent.log")).find("ShutdownDriver"), std::string::npos);
    EXPECT_EQ(ProcessesOnRoot(root_.Folder()), 0);

    // The windows belong to the framework: they are still there, and ours again to paint.
    XWindowAttributes attributes{};
    EXPECT_TRUE(XGetWindowAttributes(display_, left, &attributes));
    EXPECT_TRUE(XGetWindowAttributes(display_, right, &attributes));
}

TEST_F(HostedSaver, CompanionDrawsInTheSameWindow) {
    std::string companion = KADENZO_COMPANION_PATH;
    ASSERT_EQ(companion.rfind('/', 0), 0u);
    std::string dosPath = "Z:" + companion;
    for (char& c : dosPath) {
        if (c == '/') {
            c = '\\';
        }
    }
    testdriver::Installation how;
    how.screen = dosPath;
    testdriver::Install(root_, how);
    Window window = MakeFrameworkWindow(display_, 0, 0, 400, 300);
    std::size_t windowsBefore = AllWindows(display_, DefaultRootWindow(display_)).size();

    pid_t saver = Saver({"--root"}, Log("driver.log"), {"XSCREENSAVER_WINDOW=" + Hex(window)});
    // Stars are light dots on black: both kinds of pixel, and no white left of the window's own.
    EXPECT_TRUE(WaitUntil([&] {
        Pixels pixels = Count(display_, window);
        return pixels.black > pixels.other && pixels.other > 0;
    })) << "the companion draws in the framework's window";
    EXPECT_EQ(AllWindows(display_, DefaultRootWindow(display_)).size(), windowsBefore);

    kill(saver, SIGTERM);
    std::optional<int> status = WaitFor(saver, 2s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOnRoot(root_.Folder()) == 0; }, 2s))
        << "the companion ends with the saver";
}

} // namespace
