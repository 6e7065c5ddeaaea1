// The saver window's life on the headless backend and the virtual clock, with the test driver
// installed: creation, the companion saver, input that ends the run, and release.
#include "driver/music_driver.h"
#include "driver_install.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "playback/playback.h"
#include "scrnsave/saver_library.h"
#include "shell/saver_window.h"
#include "test_driver_control.h"
#include "user/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// A file that cannot be opened reads as an empty string, so callers that must tell a missing file
// from an empty one check that it exists first.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The saver keeps its state in globals such as SaverWindow, LastError, TimerSet and DriverLibrary,
// which outlive a single test. SetUp therefore resets the clock, the error and the test driver,
// and TearDown removes a window that a failed assertion left behind.
class SaverWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win16::UseClock(win16::ClockKind::Virtual);
        win16::ResetVirtualClock();
        LastError = NoError;
        testdriver::Reset();
    }
    // A test that ran to its end has no window left and skips this. Otherwise the queue is drained
    // until GetMessage returns 0 for the quit message, so that neither the window nor a pending
    // quit reaches the next test.
    void TearDown() override {
        if (IsWindow(SaverWindow)) {
            DestroyWindow(SaverWindow);
            MSG msg;
            while (GetMessage(&msg, 0, 0, 0)) {
                DispatchMessage(&msg);
            }
        }
    }

    // Runs the loop until the quit message, handing out at most maxMessages; the messages
    // dispatched.
    std::vector<UINT> RunLoop(int maxMessages = 1000) {
        // The quit message makes GetMessage return 0 and is not in the result. The limit keeps a
        // saver that never closes from looping forever on its timer ticks; reaching it is no
        // failure in itself, so callers check IsWindow afterwards.
        std::vector<UINT> handled;
        MSG msg;
        while (maxMessages-- > 0 && GetMessage(&msg, 0, 0, 0)) {
            handled.push_back(msg.message);
            DispatchMessage(&msg);
        }
        return handled;
    }

    // Destroyed with the fixture object, after TearDown, so the folder is still there while a
    // leftover window is being destroyed.
    TempRoot root;
};

TEST_F(SaverWindowTest, CompanionCommandFromTheScreenSetting) {
    // An 89-character DOS path that names the argument recorder.
    std::string longDir = "C:\\COMPANION\\";
    // The directory part has 13 characters and the extension 4, which leaves 72 of the letter L:
    // 13 + 72 + 4 = 89.
    std::string longName = longDir + std::string(89 - longDir.size() - 4, 'L') + ".SCR";
    ASSERT_EQ(longName.size(), 89u);
    root.MakeDirectory("C:\\COMPANION");
    std::filesystem::create_symlink(KADENZO_RECORD_ARGS_PATH, root.HostPath(longName.c_str()));
    std::filesystem::create_symlink(KADENZO_RECORD_ARGS_PATH,
                                    root.HostPath("C:\\COMPANION\\RECORD.SCR"));

    // A program named X in the Windows directory, where a bare command name is found first:
    // only the exact marker "X" (and the default) mean that no companion is chosen.
    const std::string programX = root.HostPath("C:\\WINDOWS\\X");
    struct Row {
        const char* what;
        std::optional<std::string> screen;
        std::optional<std::string> recorded; // the companion's arguments; nullopt: not started
        bool withProgramX = false;
    };
    // The recorder joins its arguments with '|', so a record of "-s" proves that exactly one
    // argument arrived. The value with TAIL has 93 characters and names no existing file; it can
    // start the recorder only when cut back to the 89 of longName.
    const Row rows[] = {
        {"absent: the default X", std::nullopt, std::nullopt},
        {"empty", std::string(""), std::nullopt},
        {"the X marker", std::string("X"), std::nullopt},
        {"a lower-case x is a command that fails", std::string("x"), std::nullopt},
        {"a missing program", std::string("C:\\COMPANION\\NOSUCH.SCR"), std::nullopt},
        {"a companion", std::string("C:\\COMPANION\\RECORD.SCR"), std::string("-s")},
        {"89 characters are started whole", longName, std::string("-s")},
        {"a longer value is cut to 89 before -s", longName + "TAIL", std::string("-s")},
        {"absent, though a program X exists", std::nullopt, std::nullopt, true},
        {"the X marker, though a program X exists", std::string("X"), std::nullopt, true},
        {"a lower-case x is no marker: the program X starts", std::string("x"), std::string("-s"),
         true},
    };
    std::vector<std::string> records;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        // Each row has a record file of its own, so a companion that writes late cannot be taken
        // for that of another row. The variable is set before the window is created because the
        // companion inherits the environment at its start.
        records.push_back(root.Folder() + "/record-" + std::to_string(i) + ".txt");
        setenv("KADENZO_RECORD_ARGS", records.back().c_str(), 1);
        testdriver::Installation install;
        install.screen = row.screen;
        testdriver::Install(root, install);
        // Removes the link of an earlier row: create_symlink throws if the name exists, and a
        // leftover program X would change the rows that expect none.
        std::filesystem::remove(programX);
        if (row.withProgramX) {
            std::filesystem::create_symlink(KADENZO_RECORD_ARGS_PATH, programX);
        }
        HWND window = win16::CreateSaverWindow();
        ASSERT_NE(window, 0);
        EXPECT_EQ(SaverWindow, window);
        EXPECT_EQ(TimerSet, 1);
        EXPECT_EQ(GetFocus(), window) << "the focus comes back to the saver";
        EXPECT_TRUE(IsWindow(window)) << "a companion that fails does not stop the saver";
        // The saver's end ends its companion, so the companion is given its moment to write
        // before the key.
        auto started = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Measured on the steady clock, since the companion is a real process that the virtual
        // clock does not drive. Rows that expect no record skip the wait.
        while (row.recorded && !std::filesystem::exists(records.back()) &&
               std::chrono::steady_clock::now() < started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        PostMessage(window, WM_KEYDOWN, VK_SPACE, 1);
        RunLoop();
        EXPECT_FALSE(IsWindow(window));
    }
    unsetenv("KADENZO_RECORD_ARGS");
    // The companions run on their own; give them a moment to write.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The five seconds are shared by all the rows, not granted to each one.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (!rows[i].recorded) {
            continue;
        }
        while (!std::filesystem::exists(records[i]) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(ReadAll(records[i]), *rows[i].recorded + "\n") << rows[i].what;
    }
    // That something did not start can only be seen by waiting: a companion started by mistake
    // gets 200 ms to leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (!rows[i].recorded) {
            EXPECT_FALSE(std::filesystem::exists(records[i])) << rows[i].what;
        }
    }
}

TEST_F(SaverWindowTest, InputEndsTheSaverWithinTheSameMessage) {
    using namespace fixtures;
    // The note ends 120000 ticks after it starts, so the song is still playing when the input
    // arrives.
    root.WriteFile(
        "C:\\KADENZO3\\LONG.MID",
        MidiFile(0, 120,
                 {MidiTrack().NoteOn(0, 0, 60, 100).NoteOff(120000, 0, 60).EndOfTrack().body()}));
    struct Row {
        const char* what;
        UINT message;
        WPARAM wParam;
        bool direct; // destroyed by the program itself, inside the message
    };
    const Row rows[] = {
        {"key", WM_KEYDOWN, VK_RETURN, true},
        {"system key", WM_SYSKEYDOWN, VK_F10, true},
        {"first mouse move", WM_MOUSEMOVE, 0, true},
        {"mouse button, closed by the library", WM_LBUTTONDOWN, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testdriver::Installation install;
        install.song = "C:\\KADENZO3\\LONG.MID";
        testdriver::Install(root, install);
        testdriver::Reset();
        HWND window = win16::CreateSaverWindow();
        ASSERT_NE(window, 0);
        ASSERT_EQ(SongPlaying, 1);
        // Some ticks of playback first.
        win16::AdvanceVirtualClock(0);
        MSG msg;
        // Only timer messages count towards the three; others are dispatched without advancing the
        // count.
        for (int tick = 0; tick < 3;) {
            ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
            tick += msg.message == WM_TIMER;
            DispatchMessage(&msg);
        }
        EXPECT_GT(testdriver::CountOf("IsSongOver"), 0u);
        // Forgets the calls of start-up and playback, so that the exact comparisons below see the
        // release alone.
        testdriver::Reset();
        // Dispatched directly instead of posted, so the window can be checked before another
        // message is fetched.
        msg = MSG{};
        msg.hwnd = window;
        msg.message = row.message;
        msg.wParam = row.wParam;
        DispatchMessage(&msg);
        if (row.direct) {
            EXPECT_FALSE(IsWindow(window));
            EXPECT_EQ(testdriver::CallNames(),
                      (Names{"StopPlay", "DetachClient", "ShutdownDriver"}));
        }
        // For the mouse button the window may close only in this loop. For the direct rows the
        // unchanged list of calls shows that nothing is released twice.
        std::vector<UINT> rest = RunLoop();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(testdriver::CallNames(), (Names{"StopPlay", "DetachClient", "ShutdownDriver"}));
        EXPECT_EQ(std::count(rest.begin(), rest.end(), WM_TIMER), 0) << "no tick after the end";
        EXPECT_EQ(TimerSet, 0);
        // Win16 library handles start at 32 and lower values are errors, so this shows that no
        // loaded library is held any more.
        EXPECT_LT(DriverLibrary, 32);
    }
}

TEST_F(SaverWindowTest, RunsWithoutDriverOrSongAndStillEndsOnInput) {
    struct Row {
        const char* what;
        bool driver;
        ErrorCode error;
        Names releaseCalls;
    };
    // Without a driver there is nothing to release. Without a song the driver is loaded but no
    // playback began, so ShutdownDriver comes without StopPlay and DetachClient.
    const Row rows[] = {
        {"no driver", false, ErrorNoDriverLibrary, {}},
        {"no song", true, ErrorCantOpenSong, {"ShutdownDriver"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testdriver::Installation install;
        if (!row.driver) {
            install.linkTo.clear();
        }
        testdriver::Install(root, install);
        testdriver::Reset();
        // The row before leaves its own error code here.
        LastError = NoError;
        HWND window = win16::CreateSaverWindow();
        ASSERT_NE(window, 0);
        EXPECT_EQ(LastError, row.error);
        EXPECT_TRUE(IsWindowVisible(window));
        // A minute of ticks with nothing to play.
        MSG msg;
        while (win16::NowMicroseconds() < 60'000'000) {
            ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
            DispatchMessage(&msg);
        }
        EXPECT_TRUE(IsWindow(window));
        testdriver::Reset();
        PostMessage(window, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
        RunLoop();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(testdriver::CallNames(), row.releaseCalls);
    }
}

TEST_F(SaverWindowTest, OpenDeviceFailingStillReleasesTheLibrary) {
    testdriver::Install(root);
    testdriver::Reset({.openDeviceFails = true});
    HWND window = win16::CreateSaverWindow();
    ASSERT_NE(window, 0);
    EXPECT_EQ(LastError, ErrorNoMidiDevice);
    EXPECT_EQ(testdriver::CallNames(), (Names{"InitDriver", "StartupQuery", "OpenDevice"}));
    // Clears the recorded start-up calls and passes the failing option again, so the driver's
    // setting stays the same during release.
    testdriver::Reset({.openDeviceFails = true});
    PostMessage(window, WM_KEYDOWN, VK_ESCAPE, 1);
    RunLoop();
    // Start-up ended at OpenDevice, so no client was attached and only the shutdown remains.
    EXPECT_EQ(testdriver::CallNames(), (Names{"ShutdownDriver"}));
    EXPECT_LT(DriverLibrary, 32);
}

} // namespace
