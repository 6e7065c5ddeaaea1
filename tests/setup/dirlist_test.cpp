// DlgDirList and DlgDirSelect on the drive map, through the chooser's own lists.
#include "setup_harness.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace setup_ids;

namespace {

// Answers TRUE to WM_INITDIALOG and FALSE to the rest, so the chooser's template runs without the
// chooser's own procedure and its lists hold only what a test puts there.
BOOL PlainDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

// Gives each test the same small song directory and a way to run code inside a live chooser
// dialog.
class DirListTest : public DialogTest {
  protected:
    DirListTest() {
        // The one song that a "*.CMP" listing is expected to show; the next two must be left out.
        Song("C:\\KADENZO3\\DEMO.CMP", ComposerSong());
        Song("C:\\KADENZO3\\.HIDDEN.CMP", ComposerSong());
        // 81 letters and ".CMP" make a name of 85 characters.
        Song(("C:\\KADENZO3\\" + std::string(81, 'L') + ".CMP").c_str(), ComposerSong());
        // MORE is made before ABC, so a listing with [abc] first cannot simply be in order of
        // creation.
        root.MakeDirectory("C:\\KADENZO3\\MORE");
        root.MakeDirectory("C:\\KADENZO3\\ABC");
        // Tells the patterns apart: "*.*" lists it and "*.CMP" does not.
        root.WriteText("C:\\KADENZO3\\ZZ.TXT", "not a song");
    }

    void InDialog(const std::function<void(HWND)>& body) {
        // The body has to be registered first, because DialogBox is modal and does not return
        // until the dialog has ended.
        Then(ChooserDialog, body);
        DialogBox(0, ChooserDialog, 0, PlainDialog);
    }
};

TEST_F(DirListTest, SplitsTheSpecChangesDirectoryAndLeavesThePattern) {
    struct Row {
        const char* spec;
        BOOL result;
        const char* left; // what the buffer holds afterwards
        const char* current;
    };
    const Row rows[] = {
        {"C:\\KADENZO3\\*.CMP", TRUE, "*.CMP", "C:\\KADENZO3"},
        {"*.TDK", TRUE, "*.TDK", "C:\\WINDOWS"},
        {"..\\*.*", TRUE, "*.*", "C:\\"},
        {"C:\\KADENZO3", TRUE, "*.*", "C:\\KADENZO3"},
        {"C:\\KADENZO3\\MORE\\", TRUE, "*.*", "C:\\KADENZO3\\MORE"},
        {"c:\\kadenzo3\\demo.cmp", TRUE, "demo.cmp", "C:\\KADENZO3"},
        {"C:\\NOPE\\*.CMP", FALSE, "C:\\NOPE\\*.CMP", "C:\\WINDOWS"},
        {"Q:*.CMP", FALSE, "Q:*.CMP", "C:\\WINDOWS"},
        {".\\C:*.CMP", FALSE, ".\\C:*.CMP", "C:\\WINDOWS"},
    };
    for (const Row& row : rows) {
        // The current directory outlives a dialog, and relative rows such as "*.TDK" and "..\*.*"
        // start from it, so each row sets it anew.
        EXPECT_TRUE(win16::SetCurrentDosDirectory("C:\\WINDOWS"));
        InDialog([&](HWND dialog) {
            // DlgDirList writes the remaining pattern back into its argument, so it needs a
            // writable copy of the row's text.
            char buffer[TextBufferSize];
            lstrcpy(buffer, row.spec);
            EXPECT_EQ(DlgDirList(dialog, buffer, FileList, DirectoryPath, DDL_READWRITE),
                      row.result)
                << row.spec;
            EXPECT_STREQ(buffer, row.left) << row.spec;
            EXPECT_EQ(win16::CurrentDosDirectory(), row.current) << row.spec;
            ClickDlgItem(dialog, IDCANCEL);
        });
    }
}

// Choosing "[-c-]" after a visit to Z: goes back to the directory C: was left in, as the chooser
// does it: the selection from DlgDirSelect handed to DlgDirList.
TEST_F(DirListTest, DriveGoesBackToItsRememberedDirectory) {
    InDialog([](HWND dialog) {
        char spec[TextBufferSize] = "C:\\KADENZO3\\MORE";
        // DDL_EXCLUSIVE keeps plain files out of the list, leaving only directories and drives.
        const UINT directories = DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY;
        ASSERT_TRUE(DlgDirList(dialog, spec, DirectoryList, DirectoryPath, directories));
        lstrcpy(spec, "Z:\\");
        ASSERT_TRUE(DlgDirList(dialog, spec, DirectoryList, DirectoryPath, directories));
        EXPECT_EQ(ItemText(dialog, DirectoryPath), "z:\\");
        std::vector<std::string> items = ListItems(dialog, DirectoryList);
        auto drive = std::find(items.begin(), items.end(), "[-c-]");
        ASSERT_NE(drive, items.end());
        SendDlgItemMessage(dialog, DirectoryList, LB_SETCURSEL,
                           static_cast<WPARAM>(drive - items.begin()), 0);
        char selection[TextBufferSize] = "";
        ASSERT_TRUE(DlgDirSelect(dialog, selection, DirectoryList));
        EXPECT_STREQ(selection, "c:");
        // "c:" has no path, so it means the directory that drive was last in, here MORE, and not
        // the root.
        ASSERT_TRUE(DlgDirList(dialog, selection, DirectoryList, DirectoryPath, directories));
        EXPECT_EQ(win16::CurrentDosDirectory(), "C:\\KADENZO3\\MORE");
        EXPECT_EQ(ItemText(dialog, DirectoryPath), "c:\\kadenzo3\\more");
        // MORE is empty, so only its parent and the drives remain.
        EXPECT_EQ(ListItems(dialog, DirectoryList),
                  (std::vector<std::string>{"[..]", "[-c-]", "[-z-]"}));
        ClickDlgItem(dialog, IDCANCEL);
    });
}

TEST_F(DirListTest, ListsFilesDirectoriesAndDrivesAsAsked) {
    InDialog([](HWND dialog) {
        char spec[TextBufferSize] = "C:\\KADENZO3\\*.CMP";
        ASSERT_TRUE(DlgDirList(dialog, spec, FileList, DirectoryPath, DDL_READWRITE));
        // Hidden files and names too long for the program's buffers are left out.
        EXPECT_EQ(ListItems(dialog, FileList), std::vector<std::string>{"demo.cmp"});
        EXPECT_EQ(ItemText(dialog, DirectoryPath), "c:\\kadenzo3");
        // The first call cut spec down to "*.CMP" and moved to C:\KADENZO3, so this call reads the
        // same directory. The pattern does not filter directories: [abc] and [more] still appear.
        // The 0 means that no control shows the path.
        ASSERT_TRUE(
            DlgDirList(dialog, spec, DirectoryList, 0, DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY));
        // Whatever the list box's sorting, files come first, then directories, then drives.
        EXPECT_EQ(ListItems(dialog, DirectoryList),
                  (std::vector<std::string>{"[..]", "[abc]", "[more]", "[-c-]", "[-z-]"}));
        lstrcpy(spec, "*.*");
        // Without DDL_EXCLUSIVE the files are listed along with the directories and drives.
        ASSERT_TRUE(DlgDirList(dialog, spec, FileList, 0, DDL_DRIVES | DDL_DIRECTORY));
        EXPECT_EQ(ListItems(dialog, FileList),
                  (std::vector<std::string>{"demo.cmp", "zz.txt", "[..]", "[abc]", "[more]",
                                            "[-c-]", "[-z-]"}));
        ClickDlgItem(dialog, IDCANCEL);
    });
}

TEST_F(DirListTest, SelectGivesFileDirectoryOrDrive) {
    InDialog([](HWND dialog) {
        HWND list = GetDlgItem(dialog, FileList);
        char buffer[TextBufferSize] = "untouched";
        // Nothing is selected yet, so the call must return FALSE and leave the buffer alone.
        EXPECT_FALSE(DlgDirSelect(dialog, buffer, FileList));
        EXPECT_STREQ(buffer, "untouched") << "no selection";
        struct Row {
            const char* item;
            BOOL directory;
            const char* selected;
        };
        // The result tells a directory or drive from a file; FALSE for "demo.cmp" is not a
        // failure, and the name is still copied. Brackets and dashes are stripped, and a directory
        // gains a backslash, so "[more]" gives "more\".
        const Row rows[] = {{"[-c-]", TRUE, "c:"},
                            {"[more]", TRUE, "more\\"},
                            {"[..]", TRUE, "..\\"},
                            {"demo.cmp", FALSE, "demo.cmp"}};
        for (const Row& row : rows) {
            // Emptying the list puts the row's item at index 0, which LB_SETCURSEL then selects.
            SendMessage(list, LB_RESETCONTENT, 0, 0);
            SendMessage(list, LB_ADDSTRING, 0, win16::PointerToParam(row.item));
            SendMessage(list, LB_SETCURSEL, 0, 0);
            EXPECT_EQ(DlgDirSelect(dialog, buffer, FileList), row.directory) << row.item;
            EXPECT_STREQ(buffer, row.selected) << row.item;
        }
        ClickDlgItem(dialog, IDCANCEL);
    });
}

// Host names that differ only in letter case read alike in the list. Each is listed once, and
// the entry leads to the file its stored (upper-case) DOS path reaches: the exact name first,
// else the smallest in byte order (upper case before lower). The others are reached by renaming.
TEST_F(DirListTest, NamesThatDifferOnlyInCaseAreListedOnceAndReachTheResolversFile) {
    struct Row {
        std::vector<std::string> hostNames; // files, and directories ending in '/'
        std::vector<std::string> listed;
        const char* reached; // the host name that the chosen file's DOS path opens
    };
    // In the fourth row "a.cmp" is listed first and its DOS name is A.CMP. No host file has
    // exactly that name, so "A.cmp" wins over "a.CMP", as 'A' sorts before 'a'.
    const Row rows[] = {
        {{"song.cmp", "SONG.CMP"}, {"song.cmp", "[..]"}, "SONG.CMP"},
        {{"song.cmp", "Song.cmp"}, {"song.cmp", "[..]"}, "Song.cmp"},
        {{"song.cmp", "Song.cmp", "sONG.cmp"}, {"song.cmp", "[..]"}, "Song.cmp"},
        {{"b.cmp", "A.cmp", "a.CMP"}, {"a.cmp", "b.cmp", "[..]"}, "A.cmp"},
        {{"sub/", "SUB/", "song.cmp"}, {"song.cmp", "[..]", "[sub]"}, "song.cmp"},
    };
    int folder = 0;
    for (const Row& row : rows) {
        // A new folder for each row (CASE1, CASE2 and so on) keeps one row's files out of the next
        // listing.
        std::string dos = "C:\\CASE" + std::to_string(++folder);
        root.MakeDirectory(dos.c_str());
        // The files are made by host path, since names differing only in case share one DOS path.
        // This needs a host file system that tells case apart.
        std::string host = root.HostPath(dos.c_str());
        for (const std::string& name : row.hostNames) {
            if (name.back() == '/') {
                ASSERT_TRUE(std::filesystem::create_directory(host + "/" + name));
            } else {
                // Each file contains its own host name, so reading it back shows which one was
                // opened.
                std::ofstream(host + "/" + name) << name;
            }
        }
        InDialog([&](HWND dialog) {
            std::string spec = dos + "\\*.*";
            char buffer[TextBufferSize];
            lstrcpy(buffer, spec.c_str());
            ASSERT_TRUE(DlgDirList(dialog, buffer, FileList, 0, DDL_DIRECTORY));
            EXPECT_EQ(ListItems(dialog, FileList), row.listed) << spec;
            // Index 0 is a file in every row, because files are listed before directories.
            SendDlgItemMessage(dialog, FileList, LB_SETCURSEL, 0, 0);
            char chosen[TextBufferSize] = "";
            EXPECT_FALSE(DlgDirSelect(dialog, chosen, FileList));
            // The setting keeps the upper-case full path OpenFile gives; that is what plays.
            OFSTRUCT found{};
            // The chosen name has no directory; it is found because DlgDirList made the row's
            // folder current.
            ASSERT_NE(OpenFile(chosen, &found, OF_EXIST), HFILE_ERROR) << chosen;
            HFILE file = OpenFile(found.szPathName, &found, OF_READ);
            ASSERT_NE(file, HFILE_ERROR) << found.szPathName;
            char text[32] = "";
            // One byte is held back for the terminator, which goes at the count _lread returns.
            text[_lread(file, text, sizeof text - 1)] = '\0';
            _lclose(file);
            EXPECT_STREQ(text, row.reached) << spec;
            ClickDlgItem(dialog, IDCANCEL);
        });
    }
}

} // namespace
