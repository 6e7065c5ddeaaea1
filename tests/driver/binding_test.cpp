// Finding, loading, starting and releasing the driver, with the test driver installed in a
// fresh Windows root for each case.
#include "driver/music_driver.h"
#include "driver_install.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "playback/playback.h"
#include "test_driver_control.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
// Stands for both a bind that never reached the driver and a release that had nothing to undo.
const Names NoCalls;
// Bound with no song configured: the driver is claimed, the song cannot open, the claim ends.
const Names BoundWithoutSong = {"InitDriver", "StartupQuery", "OpenDevice", "AttachClient",
                                "DetachClient"};

// One installation and what it must lead to: the value of LastError after BindDriver, then the
// driver's calls during the bind and during the release, each list in order.
struct Row {
    const char* what;
    testdriver::Installation install;
    ErrorCode error;
    Names bindCalls;
    Names releaseCalls;
};

// Starts from the default installation, so a row states only what differs from it. The parameter
// is a plain function pointer, so the lambdas passed in may not capture anything.
testdriver::Installation With(void (*change)(testdriver::Installation&)) {
    testdriver::Installation install;
    change(install);
    return install;
}

class Binding : public ::testing::Test {
  protected:
    void SetUp() override {
        SaverWindow = 0x0E00; // any window handle; the driver only records it
        LastError = NoError;
        testdriver::Reset();
    }
    // Runs even when an ASSERT has ended the test early, so a bound driver is not carried over
    // into the next case.
    void TearDown() override { ReleaseDriver(); }

    void Check(const Row& row) {
        SCOPED_TRACE(row.what);
        TempRoot root;
        testdriver::Install(root, row.install);
        // Clears the call log after installing, so the list compared below starts with BindDriver.
        testdriver::Reset();
        LastError = NoError;
        BindDriver();
        EXPECT_EQ(LastError, row.error);
        EXPECT_EQ(testdriver::CallNames(), row.bindCalls);
        // As with LoadLibrary on 16-bit Windows, a value below 32 is an error and not a handle.
        // The library must stay loaded when the device or the song fails to open, and must not be
        // when the settings or the library were not found.
        bool loaded = DriverLibrary >= 32;
        EXPECT_EQ(loaded, row.error == NoError || row.error == ErrorNoMidiDevice ||
                              row.error == ErrorCantOpenSong);
        // Empties the log between the two halves, so the release is compared by itself.
        testdriver::Reset();
        ReleaseDriver();
        EXPECT_EQ(testdriver::CallNames(), row.releaseCalls);
        EXPECT_LT(DriverLibrary, 32);
        testdriver::Reset();
        ReleaseDriver();
        EXPECT_EQ(testdriver::CallNames(), NoCalls) << "a second release does nothing";
    }
};

TEST_F(Binding, FindsTheFolderTheSettingsAndTheLibrary) {
    // The folder and the file name are joined as they stand. "C:\KADENZO3" without its backslash
    // gives "C:\KADENZO3K3.INI", which does not exist, hence ErrorNoIniFile. A full path in
    // MIDIDLL gives "C:\KADENZO3\C:\KADENZO3\TESTDRV.DLL", hence ErrorNoDriverLibrary. In the rows
    // that do bind, the attach is already undone during the bind, so the release has only
    // ShutdownDriver left to call.
    const Row rows[] = {
        {"KadenzoPath absent: \\KADENZO3\\ on the current drive",
         With([](auto& i) { i.kadenzoPath.reset(); }),
         ErrorCantOpenSong,
         BoundWithoutSong,
         {"ShutdownDriver"}},
        {"KadenzoPath without its backslash", With([](auto& i) { i.kadenzoPath = "C:\\KADENZO3"; }),
         ErrorNoIniFile, NoCalls, NoCalls},
        {"KadenzoPath empty: bare names found by the file search in the Windows directory",
         With([](auto& i) {
             i.kadenzoPath = "";
             i.k3IniFile = "C:\\WINDOWS\\K3.INI";
             i.libraryFile = "C:\\WINDOWS\\TESTDRV.DLL";
         }),
         ErrorCantOpenSong,
         BoundWithoutSong,
         {"ShutdownDriver"}},
        {"KadenzoPath empty, nothing in the search path", With([](auto& i) { i.kadenzoPath = ""; }),
         ErrorNoIniFile, NoCalls, NoCalls},
        {"KadenzoPath on another drive through the map",
         With([](auto& i) { i.kadenzoPath = "Z:\\NO\\SUCH\\FOLDER\\"; }), ErrorNoIniFile, NoCalls,
         NoCalls},
        {"no K3.INI", With([](auto& i) { i.writeK3Ini = false; }), ErrorNoIniFile, NoCalls,
         NoCalls},
        {"MIDIDLL absent: K3_MULTI.DLL",
         With([](auto& i) {
             i.midiDll.reset();
             i.libraryFile = "C:\\KADENZO3\\K3_MULTI.DLL";
         }),
         ErrorCantOpenSong,
         BoundWithoutSong,
         {"ShutdownDriver"}},
        {"MIDIDLL absent and no K3_MULTI.DLL", With([](auto& i) { i.midiDll.reset(); }),
         ErrorNoDriverLibrary, NoCalls, NoCalls},
        {"MIDIDLL a full path is still glued to the folder",
         With([](auto& i) { i.midiDll = "C:\\KADENZO3\\TESTDRV.DLL"; }), ErrorNoDriverLibrary,
         NoCalls, NoCalls},
        {"MIDIDLL names a missing file", With([](auto& i) { i.linkTo.clear(); }),
         ErrorNoDriverLibrary, NoCalls, NoCalls},
        {"a library that lacks ordinal 22 is refused and freed",
         With([](auto& i) { i.linkTo = testdriver::IncompleteLibraryPath(); }),
         ErrorNoDriverLibrary, NoCalls, NoCalls},
    };
    for (const Row& row : rows) {
        Check(row);
    }
}

TEST_F(Binding, AFileThatIsNotALibraryIsRefused) {
    TempRoot root;
    testdriver::Installation install;
    // With no library linked in, the name TESTDRV.DLL is free for the text file written below.
    install.linkTo.clear();
    testdriver::Install(root, install);
    root.WriteText("C:\\KADENZO3\\TESTDRV.DLL", "MZ this is not a shared object\n");
    BindDriver();
    EXPECT_EQ(LastError, ErrorNoDriverLibrary);
    EXPECT_LT(DriverLibrary, 32);
    // Releasing after a failed load must be harmless: no driver call is made.
    ReleaseDriver();
    EXPECT_EQ(testdriver::CallNames(), NoCalls);
}

TEST_F(Binding, OpenDeviceFailingKeepsTheLibraryUntilRelease) {
    TempRoot root;
    testdriver::Install(root);
    // The failure is set after installing and before binding, since Reset also sets how the test
    // driver behaves.
    testdriver::Reset({.openDeviceFails = true});
    BindDriver();
    EXPECT_EQ(LastError, ErrorNoMidiDevice);
    // The bind stops at the failed OpenDevice, so AttachClient is not called and the release below
    // has no DetachClient to make.
    EXPECT_EQ(testdriver::CallNames(), (Names{"InitDriver", "StartupQuery", "OpenDevice"}));
    EXPECT_GE(DriverLibrary, 32);
    testdriver::Reset();
    ReleaseDriver();
    EXPECT_EQ(testdriver::CallNames(), (Names{"ShutdownDriver"})) << "no StopSong: none started";
    EXPECT_LT(DriverLibrary, 32);
}

// The five names are registered first thing, in their order, even when no driver is found: the
// layer numbers names in the order it first meets them, so asking for the last name first shows
// whether binding registered them.
TEST_F(Binding, RegistersTheDriverMessagesInOrderBeforeLookingForTheDriver) {
    TempRoot root;
    testdriver::Installation install;
    // Without K3.INI the bind ends before any library is looked for, so the names cannot have come
    // from a loaded driver.
    install.writeK3Ini = false;
    testdriver::Install(root, install);
    BindDriver();
    ASSERT_EQ(LastError, ErrorNoIniFile);
    // Had the bind not registered the names, KZ30DEVICE would be met first here and get a number
    // below KZ30NOTEON, and the last check would fail.
    const UINT device = RegisterWindowMessage("KZ30DEVICE");
    const UINT noteOn = RegisterWindowMessage("KZ30NOTEON");
    ASSERT_NE(noteOn, 0);
    const char* const names[] = {"KZ30NOTEON", "KZ30ALLOFF", "KZ30PATCH", "KZ30PEDAL",
                                 "KZ30DEVICE"};
    for (UINT i = 0; i < std::size(names); ++i) {
        // Registering a known name again gives its old number, so KZ30PATCH, at index 2, must be
        // noteOn + 2.
        EXPECT_EQ(RegisterWindowMessage(names[i]), noteOn + i) << names[i];
    }
    EXPECT_EQ(device, noteOn + 4);
}

TEST_F(Binding, ExactCallsAtBindAndReleaseWithASong) {
    TempRoot root;
    using namespace fixtures;
    // One note, its end and the end of the track: enough for the song to open and start playing.
    Bytes song = MidiFile(
        0, 120, {MidiTrack().NoteOn(0, 0, 60, 100).NoteOff(120, 0, 60).EndOfTrack().body()});
    root.WriteFile("C:\\KADENZO3\\ONE.MID", song);
    testdriver::Installation install;
    install.song = "C:\\KADENZO3\\ONE.MID";
    testdriver::Install(root, install);
    testdriver::Reset();
    BindDriver();
    ASSERT_EQ(LastError, NoError);
    ASSERT_EQ(SongPlaying, 1);
    Names calls = testdriver::CallNames();
    // Four opening calls, at least one in between and StartPlay at the end make six. ASSERT is
    // needed because the iterators and back() below would be invalid on a shorter list.
    ASSERT_GE(calls.size(), 6u);
    // Only the start and the end of the list are fixed; what lies between is not compared.
    EXPECT_EQ(Names(calls.begin(), calls.begin() + 4),
              (Names{"InitDriver", "StartupQuery", "OpenDevice", "AttachClient"}));
    EXPECT_EQ(calls.back(), "StartPlay");
    const testdriver::Call& play = testdriver::Log().back();
    // The first argument is the window set in SetUp, which shows that the driver is given
    // SaverWindow.
    EXPECT_EQ(play.args,
              (std::vector<uint32_t>{SaverWindow, 0, 0, 0, 128, 0, 4, 24, 100, 0, 0, 0, 0, 0}));
    testdriver::Reset();
    ReleaseDriver();
    // The client stays attached while the song plays, so DetachClient comes at release here and
    // not during the bind as in BoundWithoutSong. Playing stops first, then the client is
    // detached, and the driver is shut down last.
    EXPECT_EQ(testdriver::CallNames(), (Names{"StopPlay", "DetachClient", "ShutdownDriver"}));
    EXPECT_EQ(SongPlaying, 0);
}

} // namespace
