/*
 * Plays a user in the song chooser and checks what it lists, which names it accepts, and what it
 * leaves behind in ChosenSongPath and ChooserFileKind. Choose queues one step and opens the
 * dialog; the step types, picks and clicks, and looks at the controls while they exist. A refused
 * name leaves the dialog open, so such a step goes on to click Cancel, and the dialog then returns
 * -1. The current directory, the two globals and the record of message boxes outlast a dialog, so
 * tests that open it several times reset those they depend on.
 */
#include "setup_harness.h"

#include <filesystem>

using namespace setup_ids;

namespace {

class SongChooserTest : public DialogTest {
  protected:
    // Each folder holds files of more than one kind, so a wrong pattern or directory shows in the
    // list. NOTSONG.CMP has a song's extension without its content: it is listed, but OK must
    // refuse it.
    SongChooserTest() {
        Song("C:\\WINDOWS\\HOME.CMP", ComposerSong());
        Song("C:\\WINDOWS\\TUNE.MID", MidiSong());
        Song("C:\\KADENZO3\\DEMO.CMP", ComposerSong());
        Song("C:\\KADENZO3\\DEMO.TDK", TapedeckSong());
        Song("C:\\KADENZO3\\NOTSONG.CMP", NotASongFile());
        root.MakeDirectory("C:\\KADENZO3\\MORE");
    }

    // Runs the chooser with one step; the result of DialogBox.
    int Choose(Step step) {
        Then(ChooserDialog, std::move(step));
        return RunChooser();
    }

    // Collects the boxes recorded since the last ClearShownMessageBoxes, so a loop that expects
    // one box for each row has to clear them first.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const win16::ShownMessageBox& box : win16::ShownMessageBoxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }
};

TEST_F(SongChooserTest, FirstOpeningShowsComposerFilesOfTheWindowsDirectory) {
    int result = Choose([](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, ComposerButton), BST_CHECKED);
        for (int other : {MidiButton, TapedeckButton, JukeboxButton}) {
            EXPECT_EQ(IsDlgButtonChecked(dialog, other), BST_UNCHECKED) << other;
        }
        EXPECT_EQ(ItemText(dialog, NameField), "*.CMP");
        EXPECT_EQ(ItemText(dialog, DirectoryPath), "c:\\windows");
        EXPECT_EQ(ListItems(dialog, FileList), std::vector<std::string>{"home.cmp"});
        // Folders stand in brackets and drives as a letter between dashes, "[-c-]". Only the
        // entries looked for are checked, so other folders or drives do not matter.
        std::vector<std::string> directories = ListItems(dialog, DirectoryList);
        for (const char* entry : {"[..]", "[system]", "[-c-]", "[-z-]"}) {
            EXPECT_NE(IndexOf(directories, entry), -1) << entry;
        }
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, NameField));
        ClickDlgItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ChooserFileKind, ComposerButton);
}

// What OK does with each typed name: accept it with its kind, or stay open.
TEST_F(SongChooserTest, OkAcceptsAnySongKindWhateverButtonIsChecked) {
    root.WriteFile("C:\\KADENZO3\\LIST.JKB",
                   fixtures::JukeboxFile({{"C:\\NOWHERE\\GONE.MID"}})); // never read
    struct Row {
        int button;
        const char* typed;
        int result;
        const char* chosen;
    };
    // The result follows from the file found, while the kind remembered is the button's: DEMO.TDK
    // under the Composer button returns SongTapedeck and leaves ComposerButton. Paths come back
    // complete and in upper case, so a bare TUNE.MID gains the current directory.
    const Row rows[] = {
        {ComposerButton, "C:\\KADENZO3\\DEMO.TDK", SongTapedeck, "C:\\KADENZO3\\DEMO.TDK"},
        {MidiButton, "C:\\KADENZO3\\DEMO.CMP", SongComposer, "C:\\KADENZO3\\DEMO.CMP"},
        {JukeboxButton, "c:\\kadenzo3\\list.jkb", SongJukebox, "C:\\KADENZO3\\LIST.JKB"},
        {TapedeckButton, "TUNE.MID", SongMidiFormat0, "C:\\WINDOWS\\TUNE.MID"},
    };
    for (const Row& row : rows) {
        // Cleared so that a path left by the row before cannot pass for this row's.
        ChosenSongPath[0] = '\0';
        int result = Choose([&](HWND dialog) {
            ClickDlgItem(dialog, row.button);
            TypeDlgItemText(dialog, NameField, row.typed);
            ClickDlgItem(dialog, IDOK);
        });
        EXPECT_EQ(result, row.result) << row.typed;
        EXPECT_STREQ(ChosenSongPath, row.chosen) << row.typed;
        EXPECT_EQ(ChooserFileKind, row.button) << row.typed;
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SongChooserTest, ABareNameIsOpenedInTheCurrentDirectoryOnly) {
    // OpenFile alone would find it in the system directory.
    Song("C:\\WINDOWS\\SYSTEM\\ONLYSYS.CMP", ComposerSong());
    int result = Choose([](HWND dialog) {
        TypeDlgItemText(dialog, NameField, "ONLYSYS.CMP");
        ClickDlgItem(dialog, IDOK);
        EXPECT_FALSE(win16::DialogEnded(dialog));
        // A name that is no file here is next taken as a pattern. It has no wildcard and matches
        // nothing, which gives an empty list and no message box.
        EXPECT_TRUE(ListItems(dialog, FileList).empty()) << "listed as a pattern matching nothing";
        ClickDlgItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_STREQ(ChosenSongPath, "");
}

TEST_F(SongChooserTest, TypedPatternsAndDirectoriesListWithoutAMessage) {
    struct Row {
        const char* typed;
        std::vector<std::string> files;
        const char* directory;
        const char* nameAfter;
    };
    // A directory typed with a trailing backslash is listed with the checked kind's pattern, here
    // *.CMP, and NOTSONG.CMP appears because listing goes by name alone. An empty directory such
    // as MORE is a valid answer, not an error. The name field keeps what was typed.
    const Row rows[] = {
        {"*.MID", {"tune.mid"}, "c:\\windows", "*.MID"},
        {"C:\\KADENZO3\\", {"demo.cmp", "notsong.cmp"}, "c:\\kadenzo3", "C:\\KADENZO3\\"},
        {"C:\\KADENZO3\\*.TDK", {"demo.tdk"}, "c:\\kadenzo3", "C:\\KADENZO3\\*.TDK"},
        {"C:\\KADENZO3\\MORE\\", {}, "c:\\kadenzo3\\more", "C:\\KADENZO3\\MORE\\"},
    };
    for (const Row& row : rows) {
        // Listing a typed directory also makes it the current one, so each row has to start from
        // C:\WINDOWS again; the expected directory would otherwise depend on the row before.
        EXPECT_TRUE(win16::SetCurrentDosDirectory("C:\\WINDOWS"));
        Choose([&](HWND dialog) {
            TypeDlgItemText(dialog, NameField, row.typed);
            ClickDlgItem(dialog, IDOK);
            EXPECT_FALSE(win16::DialogEnded(dialog)) << row.typed;
            EXPECT_EQ(ListItems(dialog, FileList), row.files) << row.typed;
            EXPECT_EQ(ItemText(dialog, DirectoryPath), row.directory) << row.typed;
            EXPECT_EQ(ItemText(dialog, NameField), row.nameAfter) << row.typed;
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, NameField)) << row.typed;
            ClickDlgItem(dialog, IDCANCEL);
        });
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SongChooserTest, ANonSongFileGivesTheInvalidSongBoxAndStaysOpen) {
    int result = Choose([](HWND dialog) {
        TypeDlgItemText(dialog, NameField, "C:\\KADENZO3\\NOTSONG.CMP");
        ClickDlgItem(dialog, IDOK);
        EXPECT_FALSE(win16::DialogEnded(dialog));
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, NameField));
        ClickDlgItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, -1);
    ASSERT_EQ(win16::ShownMessageBoxes().size(), 1u);
    const win16::ShownMessageBox& box = win16::ShownMessageBoxes()[0];
    EXPECT_EQ(box.text, "Kadenzo Error - Invalid Song File.");
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.type, MB_OK | MB_ICONEXCLAMATION);
    // The file has to be opened to find out that it is no song; this checks that the refusal
    // closes it again.
    EXPECT_EQ(win16::OpenFiles(), 0u);
}

// Names that are no file and no listable path, and names too long for the 90-byte buffers: the
// 1503 box, and the lists and the name field back to the pattern in the current directory.
TEST_F(SongChooserTest, ABadNameGivesTheInvalidNameBoxAndResetsTheLists) {
    const std::string longName(88, 'A');
    const std::string longDirectory = "C:\\" + std::string(84, 'D') + "\\";
    const char* rows[] = {"C:\\NOSUCH\\*.CMP", "Q:\\*.CMP", "C:", longName.c_str(),
                          longDirectory.c_str()};
    for (const char* typed : rows) {
        win16::ClearShownMessageBoxes();
        EXPECT_TRUE(win16::SetCurrentDosDirectory("C:\\KADENZO3"));
        Choose([&](HWND dialog) {
            // Moves away from the Composer kind the dialog opened with, so that the reset is seen
            // to use the pattern of the checked button, *.TDK.
            ClickDlgItem(dialog, TapedeckButton);
            TypeDlgItemText(dialog, NameField, typed);
            ClickDlgItem(dialog, IDOK);
            EXPECT_FALSE(win16::DialogEnded(dialog)) << typed;
            EXPECT_EQ(ItemText(dialog, NameField), "*.TDK") << typed;
            EXPECT_EQ(ListItems(dialog, FileList), std::vector<std::string>{"demo.tdk"}) << typed;
            EXPECT_EQ(ItemText(dialog, DirectoryPath), "c:\\kadenzo3") << typed;
            ClickDlgItem(dialog, IDCANCEL);
        });
        // Comparing the whole list also shows that one bad name gives one box, not one for each
        // way in which it was tried.
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Kadenzo Error - Invalid File Name."}) << typed;
    }
    EXPECT_STREQ(ChosenSongPath, "");
}

// SONG keeps at most 89 characters and its NUL: a song whose full path is longer is refused with
// the 1503 box even when the name typed for it is short, rather than stored cut to another path.
TEST_F(SongChooserTest, ASongWhoseFullPathDoesNotFitTheSettingIsRefused) {
    struct Row {
        std::size_t pathLength;
        bool accepted;
    };
    // The limit from both sides: 89 characters and the NUL fill 90 bytes, and 90 characters need
    // 91.
    const Row rows[] = {{89, true}, {90, false}};
    for (const Row& row : rows) {
        win16::ClearShownMessageBoxes();
        ChosenSongPath[0] = '\0';
        // "C:\" takes three characters and "\S.CMP" six, so the folder name gets the rest: 80
        // letters for a path of 89, 81 for one of 90.
        const std::string folder = "C:\\" + std::string(row.pathLength - 9, 'D');
        const std::string path = folder + "\\S.CMP";
        ASSERT_EQ(path.size(), row.pathLength);
        Song(path.c_str(), ComposerSong());
        ASSERT_TRUE(win16::SetCurrentDosDirectory(folder.c_str()));
        int result = Choose([&](HWND dialog) {
            TypeDlgItemText(dialog, NameField, "S.CMP");
            ClickDlgItem(dialog, IDOK);
            // An accepted song has already ended the dialog, so Cancel is clicked for the refused
            // one alone.
            if (!row.accepted) {
                EXPECT_FALSE(win16::DialogEnded(dialog)) << row.pathLength;
                EXPECT_EQ(ItemText(dialog, NameField), "*.CMP") << row.pathLength;
                ClickDlgItem(dialog, IDCANCEL);
            }
        });
        if (row.accepted) {
            EXPECT_EQ(result, SongComposer);
            EXPECT_EQ(ChosenSongPath, path);
            EXPECT_TRUE(Boxes().empty());
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(ChosenSongPath, "");
            EXPECT_EQ(Boxes(), std::vector<std::string>{"Kadenzo Error - Invalid File Name."});
        }
    }
}

// The field opens with a pattern in it, so OK starts enabled. It follows the text both ways:
// emptying the field disables it and a single typed character enables it again.
TEST_F(SongChooserTest, EmptyingTheNameDisablesOk) {
    Choose([](HWND dialog) {
        HWND ok = GetDlgItem(dialog, IDOK);
        EXPECT_TRUE(IsWindowEnabled(ok));
        TypeDlgItemText(dialog, NameField, "");
        EXPECT_FALSE(IsWindowEnabled(ok));
        ClickDlgItem(dialog, IDOK); // a disabled button takes no click
        EXPECT_FALSE(win16::DialogEnded(dialog));
        // Sent to the field as a key press, so the edit control itself turns the letter into upper
        // case and reports the change that enables OK.
        SendMessage(GetDlgItem(dialog, NameField), WM_CHAR, 'a', 0);
        EXPECT_TRUE(IsWindowEnabled(ok));
        EXPECT_EQ(ItemText(dialog, NameField), "A") << "the field is upper case";
        ClickDlgItem(dialog, IDCANCEL);
    });
}

// A single click copies the name into the field, in upper case because of the field; a double
// click also does what OK does. The file that is no song goes first, which shows that the dialog
// can still be used after the refusal.
TEST_F(SongChooserTest, PickingAndDoubleClickingFilesWorkAsOk) {
    EXPECT_TRUE(win16::SetCurrentDosDirectory("C:\\KADENZO3"));
    int result = Choose([](HWND dialog) {
        std::vector<std::string> files = ListItems(dialog, FileList);
        ASSERT_EQ(files, (std::vector<std::string>{"demo.cmp", "notsong.cmp"}));
        PickDlgItem(dialog, FileList, 1);
        EXPECT_EQ(ItemText(dialog, NameField), "NOTSONG.CMP");
        DoubleClickDlgItem(dialog, FileList, 1);
        EXPECT_FALSE(win16::DialogEnded(dialog)) << "not a song: the box, and the dialog stays";
        // Ends the dialog as OK would, so no button is clicked after it.
        DoubleClickDlgItem(dialog, FileList, 0);
        EXPECT_EQ(ItemText(dialog, NameField), "DEMO.CMP");
    });
    EXPECT_EQ(result, SongComposer);
    EXPECT_STREQ(ChosenSongPath, "C:\\KADENZO3\\DEMO.CMP");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Kadenzo Error - Invalid Song File."});
}

// Clicking a kind button changes the pattern and the list at once, but ChooserFileKind changes
// when OK is pressed, even if OK then refuses the name. Cancel leaves the kind as it was at that
// moment.
TEST_F(SongChooserTest, KindButtonsRelistFilesButOnlyOkRemembersThem) {
    int result = Choose([](HWND dialog) {
        ClickDlgItem(dialog, MidiButton);
        EXPECT_EQ(IsDlgButtonChecked(dialog, ComposerButton), BST_UNCHECKED);
        EXPECT_EQ(ItemText(dialog, NameField), "*.MID");
        EXPECT_EQ(ListItems(dialog, FileList), std::vector<std::string>{"tune.mid"});
        ClickDlgItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ChooserFileKind, ComposerButton);

    Choose([](HWND dialog) {
        ClickDlgItem(dialog, JukeboxButton);
        TypeDlgItemText(dialog, NameField, "NOSUCH.JKB");
        ClickDlgItem(dialog, IDOK); // fails, but takes the kind
        ClickDlgItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(ChooserFileKind, JukeboxButton);
    // A third opening shows that the remembered kind also sets the button and the pattern the
    // dialog starts with.
    Choose([](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, JukeboxButton), BST_CHECKED);
        EXPECT_EQ(ItemText(dialog, NameField), "*.JKB");
        ClickDlgItem(dialog, IDCANCEL);
    });
}

// A single click puts the entry before the pattern in the name field, as in ..\*.CMP; a double
// click enters the directory and fills both lists again. Positions found earlier are then out of
// date, so the next entry is looked up afresh.
TEST_F(SongChooserTest, WalkingTheDirectoryList) {
    Song("C:\\ROOT.CMP", ComposerSong());
    Choose([](HWND dialog) {
        std::vector<std::string> directories = ListItems(dialog, DirectoryList);
        int up = IndexOf(directories, "[..]");
        ASSERT_NE(up, -1);
        PickDlgItem(dialog, DirectoryList, up);
        EXPECT_EQ(ItemText(dialog, NameField), "..\\*.CMP");
        DoubleClickDlgItem(dialog, DirectoryList, up);
        EXPECT_EQ(ItemText(dialog, DirectoryPath), "c:\\");
        EXPECT_EQ(ListItems(dialog, FileList), std::vector<std::string>{"root.cmp"});
        EXPECT_EQ(IndexOf(ListItems(dialog, DirectoryList), "[..]"), -1) << "the root has none";

        int kadenzo = IndexOf(ListItems(dialog, DirectoryList), "[kadenzo3]");
        ASSERT_NE(kadenzo, -1);
        DoubleClickDlgItem(dialog, DirectoryList, kadenzo);
        EXPECT_EQ(ItemText(dialog, DirectoryPath), "c:\\kadenzo3");
        EXPECT_EQ(ListItems(dialog, FileList),
                  (std::vector<std::string>{"demo.cmp", "notsong.cmp"}));
        EXPECT_NE(IndexOf(ListItems(dialog, DirectoryList), "[more]"), -1);

        int drive = IndexOf(ListItems(dialog, DirectoryList), "[-c-]");
        PickDlgItem(dialog, DirectoryList, drive);
        // A drive is followed by the pattern without a backslash, so it means the current
        // directory of that drive and not its root.
        EXPECT_EQ(ItemText(dialog, NameField), "C:*.CMP");
        ClickDlgItem(dialog, IDCANCEL);
    });
    char current[TextBufferSize];
    // Read after the dialog was cancelled: Cancel discards the choice of a song but does not go
    // back to the directory the walk started from.
    lstrcpy(current, win16::CurrentDosDirectory().c_str());
    EXPECT_STREQ(current, "C:\\KADENZO3") << "the directory outlives the dialog";
}

// A song whose Z: path is far too long for the setting is chosen through the music drive, which
// the root maps to the user's music folder: the drive list offers it, and the path fits.
TEST_F(SongChooserTest, ASongUnderALongMusicFolderIsChosenThroughTheMusicDrive) {
    // The 100 letters of this folder name alone exceed the 89 characters that a stored path may
    // have.
    const std::string music = root.Folder() + "/" + std::string(100, 'M');
    std::filesystem::create_directories(music + "/Game Music");
    Song(("Z:" + music + "/Game Music/Opening.mid").c_str(), MidiSong());
    // Drive M: starts at the music folder itself, so the long part drops out of the path: M:\GAME
    // MUSIC\OPENING.MID has 25 characters.
    root.AddDrive('m', music);
    int result = Choose([](HWND dialog) {
        int drive = IndexOf(ListItems(dialog, DirectoryList), "[-m-]");
        ASSERT_NE(drive, -1) << "the music drive is offered";
        DoubleClickDlgItem(dialog, DirectoryList, drive);
        EXPECT_EQ(ItemText(dialog, DirectoryPath), "m:\\");
        int folder = IndexOf(ListItems(dialog, DirectoryList), "[game music]");
        ASSERT_NE(folder, -1);
        DoubleClickDlgItem(dialog, DirectoryList, folder);
        // Typed in upper case although the file was created as Opening.mid, so the lookup has to
        // disregard case.
        TypeDlgItemText(dialog, NameField, "OPENING.MID");
        ClickDlgItem(dialog, IDOK);
    });
    EXPECT_EQ(result, SongMidiFormat0);
    EXPECT_STREQ(ChosenSongPath, "M:\\GAME MUSIC\\OPENING.MID");
    EXPECT_TRUE(Boxes().empty());
}

// Entering a directory whose path leaves no room in the 90-byte spec for a backslash and the
// pattern: the file list must show that directory's files, never the last one's.
TEST_F(SongChooserTest, EnteringADirectoryWithALongPathNeverListsAnotherFoldersFiles) {
    const std::string parent = "C:\\PARENT";
    Song("C:\\PARENT\\OLD.CMP", ComposerSong());
    // The edges of the 90-byte spec. A path of 83 with a backslash, *.CMP and the NUL takes
    // exactly 90, and 84 is one too many. At 88 there is room for the backslash but not the
    // pattern, at 89 for the path and its NUL alone, and at 90 not even for that.
    for (std::size_t length : {83u, 84u, 88u, 89u, 90u}) { // of the entered directory's path
        SCOPED_TRACE("a path of " + std::to_string(length) + " characters");
        // C:\PARENT has nine characters and the backslash is one more, so a path of 83 needs a
        // folder name of 73 letters.
        const std::string child(length - parent.size() - 1, 'D');
        const std::string folder = parent + "\\" + child;
        Song((folder + "\\NEW.CMP").c_str(), ComposerSong());
        ASSERT_TRUE(win16::SetCurrentDosDirectory(parent.c_str()));
        Choose([&](HWND dialog) {
            // Shows that the list holds the parent's file beforehand. If entering the folder
            // failed to refill it, old.cmp would still be there instead of new.cmp.
            EXPECT_EQ(ListItems(dialog, FileList), std::vector<std::string>{"old.cmp"});
            std::string entry = "[" + std::string(child.size(), 'd') + "]";
            int index = IndexOf(ListItems(dialog, DirectoryList), entry);
            ASSERT_NE(index, -1);
            DoubleClickDlgItem(dialog, DirectoryList, index);
            EXPECT_EQ(win16::CurrentDosDirectory(), folder);
            EXPECT_EQ(ListItems(dialog, FileList), std::vector<std::string>{"new.cmp"});
            ClickDlgItem(dialog, IDCANCEL);
        });
    }
}

// WM_CLOSE takes the same way out as the Cancel button: it returns -1, and the Tapedeck kind
// clicked just before is not remembered.
TEST_F(SongChooserTest, ClosingTheDialogIsCancel) {
    int result = Choose([](HWND dialog) {
        ClickDlgItem(dialog, TapedeckButton);
        SendMessage(dialog, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ChooserFileKind, ComposerButton);
}

} // namespace
