// The root's preparation on a private root, from the build tree's programs, driver and songs:
// what a new root gets, which choices it keeps, and that one failed step costs nothing else.
#include "fixtures/temp_root.h"
#include "install/root_install.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The values are matched to the members by position: programs, driver, songs. Each call gives a
// fresh copy, so a test can change one path without touching the others.
install::Installation BuildTree() {
    return {KADENZO_BUILD_DIR "/bin", KADENZO_BUILD_DIR "/lib/K3_MULTI.DLL",
            KADENZO_BUILD_DIR "/demo"};
}

// Reads a setting back through the kernel's own profile call. The default "(missing)" tells an
// absent key from one that is there but empty, which AChoiceMadeBeforeStays relies on for SCREEN.
std::string Key(const char* file, const char* section, const char* key) {
    char value[256];
    GetPrivateProfileString(section, key, "(missing)", value, sizeof value, file);
    return value;
}

struct KeyRow {
    const char* file;
    const char* section;
    const char* key;
    const char* value;
};

TEST(RootInstall, ANewRootGetsEverythingTheDemoNeeds) {
    TempRoot root;
    install::Report report = install::PrepareRoot(BuildTree());
    EXPECT_TRUE(report.Ok()) << testing::PrintToString(report.failed);

    const KeyRow keys[] = {
        {"CONTROL.INI", "Kadenzo", "SONG", "C:\\KADENZO3\\DEMO.JKB"},
        {"CONTROL.INI", "Kadenzo", "SCREEN", "C:\\WINDOWS\\kzstars.scr"},
        {"CONTROL.INI", "Kadenzo", "KadenzoPath", "\\KADENZO3\\"},
        {"WIN.INI", "windows", "ScreenSaveActive", "1"},
        {"WIN.INI", "windows", "ScreenSaveTimeOut", "600"},
        {"SYSTEM.INI", "boot", "SCRNSAVE.EXE", "C:\\WINDOWS\\KADENZO.SCR"},
    };
    for (const KeyRow& row : keys) {
        // Key returns a std::string, so this compares the text and not two pointers.
        EXPECT_EQ(Key(row.file, row.section, row.key), row.value) << row.key;
    }
    // Drive Z: leads to the host's root, so "Z:" before the build folder names the source song.
    // Comparing the whole contents also catches a copy that was cut short.
    for (const char* song : {"DEMO.JKB", "DEMO1.MID", "DEMO2.CMP", "DEMO3.TDK"}) {
        EXPECT_EQ(root.ReadText((std::string("C:\\KADENZO3\\") + song).c_str()),
                  root.ReadText((std::string("Z:") + KADENZO_BUILD_DIR "/demo/" + song).c_str()))
            << song;
    }
    // The driver is linked, not copied. read_symlink gives the link's own text without following
    // it, so it must equal the path that was passed in.
    EXPECT_EQ(fs::read_symlink(root.HostPath("C:\\KADENZO3\\K3_MULTI.DLL")),
              fs::path(BuildTree().driver));
    EXPECT_NE(root.ReadText("C:\\KADENZO3\\K3.INI").find("MIDIDLL=K3_MULTI.DLL"),
              std::string::npos);
    // The .SCR file carries the host path of the program that does the work, so it has to name
    // this installation's programs folder.
    EXPECT_NE(
        root.ReadText("C:\\WINDOWS\\KADENZO.SCR").find(BuildTree().programs + "/kadenzo-saver"),
        std::string::npos);
    EXPECT_NE(root.ReadText("C:\\WINDOWS\\KZSTARS.SCR").find("Kadenzo Starfield"),
              std::string::npos);
    EXPECT_NE(
        root.ReadText("C:\\WINDOWS\\KZNOTES.SCR").find(BuildTree().programs + "/kadenzo-notes"),
        std::string::npos);
    EXPECT_NE(root.ReadText("C:\\WINDOWS\\KZNOTES.SCR").find("SCRNSAVE : Kadenzo Notes"),
              std::string::npos);
}

// Every kind of choice at once, each in the form a user leaves it.
TEST(RootInstall, AChoiceMadeBeforeStays) {
    TempRoot root;
    // An empty SCREEN is a choice too and must not be filled with the default. KadenzoPath moves
    // the product folder to C:\MUSIC, which is why the files below are placed there.
    root.WriteText("C:\\WINDOWS\\CONTROL.INI", "[Kadenzo]\r\nSONG=C:\\MUSIC\\MINE.MID\r\n"
                                               "SCREEN=\r\nKadenzoPath=\\MUSIC\\\r\n");
    root.WriteText("C:\\WINDOWS\\WIN.INI", "[windows]\r\nScreenSaveActive=0\r\n"
                                           "ScreenSaveTimeOut=60\r\n");
    root.WriteText("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\nSCRNSAVE.EXE=C:\\WINDOWS\\OTHER.SCR\r\n");
    root.WriteText("C:\\MUSIC\\K3.INI", "[Driver]\r\nOutput=null\r\n");
    root.WriteText("C:\\MUSIC\\DEMO1.MID", "my own song");
    // A plain file under the driver's name belongs to the user and stays, unlike the symbolic link
    // in the next test, which is pointed at the new driver.
    root.WriteText("C:\\MUSIC\\K3_MULTI.DLL", "my own driver");

    install::Report report = install::PrepareRoot(BuildTree());
    EXPECT_TRUE(report.Ok()) << testing::PrintToString(report.failed);

    const KeyRow keys[] = {
        {"CONTROL.INI", "Kadenzo", "SONG", "C:\\MUSIC\\MINE.MID"},
        {"CONTROL.INI", "Kadenzo", "SCREEN", ""},
        {"CONTROL.INI", "Kadenzo", "KadenzoPath", "\\MUSIC\\"},
        {"WIN.INI", "windows", "ScreenSaveActive", "0"},
        {"WIN.INI", "windows", "ScreenSaveTimeOut", "60"},
        {"SYSTEM.INI", "boot", "SCRNSAVE.EXE", "C:\\WINDOWS\\OTHER.SCR"},
    };
    for (const KeyRow& row : keys) {
        EXPECT_EQ(Key(row.file, row.section, row.key), row.value) << row.key;
    }
    // The whole file is compared, so even a MIDIDLL line added to the user's K3.INI would fail
    // here.
    EXPECT_EQ(root.ReadText("C:\\MUSIC\\K3.INI"), "[Driver]\r\nOutput=null\r\n");
    EXPECT_EQ(root.ReadText("C:\\MUSIC\\DEMO1.MID"), "my own song");
    EXPECT_EQ(root.ReadText("C:\\MUSIC\\K3_MULTI.DLL"), "my own driver");
    // The songs that were not there come into the user's product folder, not a second one.
    EXPECT_TRUE(fs::exists(root.HostPath("C:\\MUSIC\\DEMO2.CMP")));
    EXPECT_FALSE(fs::exists(root.HostPath("C:\\KADENZO3")));
}

// Two leftovers that must not count as choices: a SONG of X, which gives way to the demo song, and
// a driver link to another place, which is redirected to this installation's driver.
TEST(RootInstall, ASongOfXIsNoChoiceAndALinkFollowsTheInstall) {
    TempRoot root;
    root.WriteText("C:\\WINDOWS\\CONTROL.INI", "[Kadenzo]\r\nSONG=X\r\n");
    fs::create_directories(root.HostPath("C:\\KADENZO3"));
    // Creating a link does not need its target to exist. A check with exists() follows the link
    // and would call a dangling one absent, though its name is still taken.
    fs::create_symlink("/an/older/K3_MULTI.DLL", root.HostPath("C:\\KADENZO3\\K3_MULTI.DLL"));

    install::Report report = install::PrepareRoot(BuildTree());
    EXPECT_TRUE(report.Ok()) << testing::PrintToString(report.failed);
    EXPECT_EQ(Key("CONTROL.INI", "Kadenzo", "SONG"), install::DemoSong);
    EXPECT_EQ(fs::read_symlink(root.HostPath("C:\\KADENZO3\\K3_MULTI.DLL")),
              fs::path(BuildTree().driver));

    // A second run finds everything in place and changes nothing but our own saver files.
    std::string before = root.ReadText("C:\\WINDOWS\\CONTROL.INI");
    // The first run has replaced X by the demo song, so this run meets a finished root, and
    // CONTROL.INI has to come out byte for byte the same.
    report = install::PrepareRoot(BuildTree());
    EXPECT_TRUE(report.Ok());
    EXPECT_EQ(root.ReadText("C:\\WINDOWS\\CONTROL.INI"), before);
}

TEST(RootInstall, AStepThatFailsSaysWhyAndTheOthersStillRun) {
    TempRoot root;
    install::Installation from = BuildTree();
    // Only the songs' source is spoiled, so exactly one step can fail, while the programs and the
    // driver are still found.
    from.songs = root.Folder() + "/no-such-folder";
    install::Report report = install::PrepareRoot(from);
    // An ASSERT, because the next check reads failed[0], which an empty list does not have.
    ASSERT_EQ(report.failed.size(), 1u);
    // Only the start of the message is fixed: the step's name, then the folder that could not be
    // read. Whatever follows, such as a reason, is left open.
    EXPECT_EQ(report.failed[0].rfind("demo songs: cannot read " + from.songs, 0), 0u)
        << report.failed[0];
    // The saver setting and K3.INI come from other steps than the songs, so finding both shows
    // that the failure did not end the run.
    EXPECT_EQ(Key("SYSTEM.INI", "boot", "SCRNSAVE.EXE"), "C:\\WINDOWS\\KADENZO.SCR");
    EXPECT_TRUE(fs::exists(root.HostPath("C:\\KADENZO3\\K3.INI")));
}

} // namespace
