// kadenzo-saver /s on an Xvfb display: it covers the screen in black with no cursor, a key
// press ends it with status 0 at once, and a second instance does not start.
#include "fixtures/temp_root.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool) that collide with its names.
#include "fixtures/vanishing_windows.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts the saver on the test's root by handing it a copy of this process's environment with
// KADENZO_ROOT replaced. Gives -1 if the spawn fails; otherwise the caller owns the child and has
// to reap it, which WaitFor does once the child has ended.
pid_t StartSaver(const TempRoot& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // rfind with position 0 can only match at the start, so this is a prefix test. An
        // inherited entry is dropped because two entries of one name would leave it to the child
        // which of them counts.
        if (std::string(*e).rfind("KADENZO_ROOT=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("KADENZO_ROOT=" + root.Folder());
    std::vector<char*> envp;
    // The pointers are taken only after the last push_back into env: a later one could reallocate
    // the vector and leave envp pointing at freed strings.
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char saver[] = KADENZO_SAVER_PATH;
    char run[] = "/s";
    char* argv[] = {saver, run, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, saver, nullptr, nullptr, argv, envp.data()) != 0) {
        return -1;
    }
    return pid;
}

// The exit status, or nullopt if the process is still running at the deadline.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        // A match also reaps the child, so its pid must not be waited for or killed after a status
        // has been returned.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Death by a signal is reported the shell's way, so SIGKILL (9) gives 137 and cannot
            // pass for status 0.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// A viewable window that covers the whole screen, or 0.
Window FullScreenWindow(Display* display) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return false;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        // Only direct children of the root are looked at, and one of them may be gone since
        // XQueryTree listed it; the call then gives 0 and the window is passed over.
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.x == 0 && attributes.y == 0 &&
            attributes.width == DisplayWidth(display, DefaultScreen(display)) &&
            attributes.height == DisplayHeight(display, DefaultScreen(display))) {
            found = children[i];
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

bool FullScreenWindowShown(Display* display) {
    return FullScreenWindow(display) != 0;
}

// WM_NAME, then WM_CLASS's instance and class, as window managers read them.
std::string Names(Display* display, Window window) {
    std::string names;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        names = name;
        XFree(name);
    }
    XClassHint hint{};
    // The hint itself lives on the stack, but Xlib allocates its two strings, and each has to be
    // freed by itself.
    if (XGetClassHint(display, window, &hint)) {
        names += std::string(" (") + hint.res_name + ", " + hint.res_class + ")";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return names;
}

// The cursor counts as hidden when every pixel of its image has alpha 0, the top byte of the
// 32-bit ARGB value. A failed query counts as visible, so it cannot make the test pass.
bool CursorHidden(Display* display) {
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) {
        return false;
    }
    bool hidden = true;
    for (int i = 0; i < image->width * image->height; ++i) {
        if ((image->pixels[i] >> 24) != 0) {
            hidden = false;
        }
    }
    XFree(image);
    return hidden;
}

// Returns what the command writes to standard output, untrimmed. The exit status is dropped, so a
// caller that needs it must have the command print it.
std::string Shell(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

TEST(SaverGui, BlackFullScreenWithoutCursorEndsOnAKey) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Has to come before the polling below, which may ask about a window that has just gone:
    // Xlib's default handler ends the process on such an error.
    fixtures::ExpectWindowsToVanish();
    TempRoot root;
    std::string shot = root.Folder() + "/shot.png";
    Shell("import -window root " + shot);
    EXPECT_NE(Shell("convert " + shot + " -format '%[fx:maxima]' info:"), "0")
        << "the bare screen is not black, so black below means the saver covers it";

    pid_t saver = StartSaver(root);
    ASSERT_GT(saver, 0);
    // One deadline serves both waits: the ten seconds cover the window's appearance and its
    // painting together.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!FullScreenWindowShown(display) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(FullScreenWindowShown(display));
    // It has painted once the whole screen is black; until then the patterned root shows.
    std::string brightest;
    // The body runs before the clock is checked, so at least one picture is taken even if the
    // window used up the time.
    do {
        Shell("import -window root " + shot);
        brightest = Shell("convert " + shot + " -format '%[fx:maxima]' info:");
    } while (brightest != "0" && Clock::now() < deadline);
    EXPECT_EQ(brightest, "0") << "all black";
    EXPECT_FALSE(WaitFor(saver, std::chrono::milliseconds(1)))
        << "the appearing window itself must not end the saver";
    EXPECT_TRUE(CursorHidden(display));
    EXPECT_EQ(Names(display, FullScreenWindow(display)),
              "Kadenzo Screen Saver (kadenzo-saver, Kadenzo-saver)");

    // A second saver refuses to start and says so, with status 0.
    std::string second =
        Shell("KADENZO_ROOT=" + root.Folder() + " " KADENZO_SAVER_PATH " /S 2>&1; echo status=$?");
    // The command adds 2>&1 because popen's pipe carries standard output only, and echoes the
    // status because Shell drops it. It also passes /S where StartSaver passes /s, so both cases
    // of the switch are tried.
    EXPECT_NE(second.find("already running"), std::string::npos) << second;
    EXPECT_NE(second.find("status=0"), std::string::npos) << second;

    Shell("xdotool key space");
    std::optional<int> status = WaitFor(saver, std::chrono::milliseconds(1000));
    // The kill and the reaping come before the ASSERT, which leaves the test at once and would
    // otherwise leave the saver running on the display.
    if (!status) {
        kill(saver, SIGKILL), waitpid(saver, nullptr, 0);
    }
    ASSERT_TRUE(status) << "still running a second after the key";
    EXPECT_EQ(*status, 0);
    XCloseDisplay(display);
    // Read after XCloseDisplay, whose final sync brings in the errors of requests still under way.
    EXPECT_EQ(fixtures::OtherXErrors(), 0);
}

} // namespace
