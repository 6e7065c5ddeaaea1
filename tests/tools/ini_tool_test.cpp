// kadenzo-ini, one command line after another on a private root, as a script runs it: what it
// prints, what it writes and how it ends.
#include "fixtures/temp_root.h"
#include "ini_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using initool::Done;
using initool::Failed;
using initool::KeyMissing;

// One command line with its whole expected outcome. The rows of one table run on the same root, so
// a row can depend on what the rows before it wrote.
struct Row {
    std::vector<std::string> arguments; // after --root FOLDER
    int status;
    std::string out;    // exactly
    std::string errors; // a part of the message, or "" for none at all
};

// A mismatch does not stop the table, so one failed set can show up again as a failure in a later
// get.
void RunRows(const TempRoot& root, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        // The root comes first, so even a row with no arguments gives the tool a root and gets as
        // far as the missing command.
        std::vector<std::string> arguments = {"--root", root.Folder()};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        std::string trace;
        for (const std::string& argument : row.arguments) {
            trace += "'" + argument + "' ";
        }
        SCOPED_TRACE(trace);
        std::string out;
        std::string errors;
        EXPECT_EQ(initool::RunIniTool(arguments, out, errors), row.status);
        EXPECT_EQ(out, row.out);
        // Searching for an empty string succeeds in any text, so a row that expects silence needs
        // the exact comparison.
        if (row.errors.empty()) {
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_NE(errors.find(row.errors), std::string::npos) << errors;
        }
    }
}

TEST(IniTool, ReadsAndWritesKeysThroughTheProfileCalls) {
    TempRoot root;
    const std::string longValue(5000, 'v'); // longer than the first buffer the tool reads into
    // Order matters here: SONG has to be asked for before the set that creates it. The get spelled
    // control.ini, KADENZO and song shows that file, section and key names ignore case.
    RunRows(root,
            {
                {{"get", "CONTROL.INI", "Kadenzo", "SONG"}, KeyMissing, "", ""},
                {{"set", "CONTROL.INI", "Kadenzo", "SONG", "C:\\KADENZO3\\DEMO.JKB"}, Done, "", ""},
                {{"get", "control.ini", "KADENZO", "song"}, Done, "C:\\KADENZO3\\DEMO.JKB\n", ""},
                {{"get", "CONTROL.INI", "Kadenzo", "SCREEN"}, KeyMissing, "", ""},
                // An empty value is a key that is there, unlike a missing one.
                {{"set", "CONTROL.INI", "Kadenzo", "SCREEN", ""}, Done, "", ""},
                {{"get", "CONTROL.INI", "Kadenzo", "SCREEN"}, Done, "\n", ""},
                {{"get", "CONTROL.INI", "Other", "SONG"}, KeyMissing, "", ""},
                {{"set", "C:\\WINDOWS\\WIN.INI", "windows", "ScreenSaveActive", "1"}, Done, "", ""},
                {{"get", "WIN.INI", "Windows", "screensaveactive"}, Done, "1\n", ""},
                {{"set", "CONTROL.INI", "Kadenzo", "Long", longValue}, Done, "", ""},
                {{"get", "CONTROL.INI", "Kadenzo", "Long"}, Done, longValue + "\n", ""},
                {{"set", "CONTROL.INI", "Kadenzo", "SONG", "two\nlines"},
                 Failed,
                 "",
                 "cannot write SONG in [Kadenzo] of CONTROL.INI"},
                {{"set", "C:\\NOWHERE\\K3.INI", "Driver", "Output", "null"},
                 Failed,
                 "",
                 "cannot write Output in [Driver] of C:\\NOWHERE\\K3.INI"},
            });
    // A bare file name lands in the Windows folder. The exact bytes also show that keys stand in
    // the order they were first written, that lines end in CR LF and that asking for the section
    // Other did not create it.
    EXPECT_EQ(root.ReadText("C:\\WINDOWS\\CONTROL.INI"),
              "[Kadenzo]\r\nSONG=C:\\KADENZO3\\DEMO.JKB\r\nSCREEN=\r\nLong=" + longValue + "\r\n")
        << "the failed writes changed nothing";
}

TEST(IniTool, PreparesTheRootAndNamesHostPaths) {
    TempRoot scratch;
    const std::string fresh = scratch.Folder() + "/new-root";
    std::string out;
    std::string errors;
    // This form joins the option and the folder in one argument, where RunRows passes two. ASSERT
    // stops the test here because canonical throws when the folder does not exist.
    ASSERT_EQ(initool::RunIniTool({"--root=" + fresh, "root"}, out, errors), Done) << errors;
    const std::string canonical = std::filesystem::canonical(fresh).string();
    EXPECT_EQ(out, canonical + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(fresh + "/drive_c/WINDOWS/SYSTEM"));
    // The link text itself is compared, not its target: c: is relative to dosdevices, so it still
    // holds if the whole root is moved, while z: is the host's own root.
    EXPECT_EQ(std::filesystem::read_symlink(fresh + "/dosdevices/c:"), "../drive_c");
    EXPECT_EQ(std::filesystem::read_symlink(fresh + "/dosdevices/z:"), "/");

    TempRoot root;
    const std::string windows =
        std::filesystem::canonical(root.Folder()).string() + "/drive_c/WINDOWS";
    // Folders that exist come back in the spelling they have on disk, so windows\system turns into
    // WINDOWS/SYSTEM, while New.Ini, which nothing here creates, keeps the spelling given. A
    // missing last part is accepted; a missing folder or drive before it is not.
    RunRows(root,
            {
                {{"root"}, Done, std::filesystem::canonical(root.Folder()).string() + "\n", ""},
                {{"path", "C:\\WINDOWS"}, Done, windows + "\n", ""},
                {{"path", "c:\\windows\\system\\New.Ini"}, Done, windows + "/SYSTEM/New.Ini\n", ""},
                {{"path", "Q:\\SONGS"}, Failed, "", "Q:\\SONGS names no folder"},
                {{"path", "C:\\NO\\SUCH\\FILE"}, Failed, "", "names no folder"},
            });
}

TEST(IniTool, UsageErrorsSayTheOneProblem) {
    TempRoot root;
    RunRows(root, {
                      {{}, Failed, "", "a command is needed"},
                      {{"list"}, Failed, "", "unknown command list; try --help"},
                      {{"get", "CONTROL.INI", "Kadenzo"},
                       Failed,
                       "",
                       "usage: kadenzo-ini get FILE SECTION KEY; try --help"},
                      {{"set", "CONTROL.INI", "Kadenzo", "SONG"},
                       Failed,
                       "",
                       "usage: kadenzo-ini set FILE SECTION KEY VALUE"},
                      {{"root", "extra"}, Failed, "", "usage: kadenzo-ini root"},
                      {{"--frobnicate", "root"}, Failed, "", "unknown option --frobnicate"},
                  });
    std::string out;
    std::string errors;
    // These calls cannot go through RunRows, which puts a complete --root in front.
    EXPECT_EQ(initool::RunIniTool({"--root"}, out, errors), Failed);
    EXPECT_NE(errors.find("--root needs a folder"), std::string::npos) << errors;
    EXPECT_EQ(initool::RunIniTool({"--root="}, out, errors), Failed);
    for (const char* asks : {"--help", "--version"}) {
        // Earlier calls may have left text in both strings; without clearing, the --help text
        // could satisfy the check on --version.
        out.clear();
        errors.clear();
        EXPECT_EQ(initool::RunIniTool({asks}, out, errors), Done) << asks;
        EXPECT_NE(out.find("kadenzo-ini"), std::string::npos) << asks;
        EXPECT_EQ(errors, "") << asks;
    }
}

} // namespace
