/*
 * Runs the setup dialog, and the chooser and music dialogs opened from it, against a test root
 * with made-up saver files and INI settings. A test first writes its files and settings, then
 * hands Then a handler for a dialog id, and RunSetup opens the dialog and lets the handler act as
 * the user. Handlers must be registered before RunSetup, and each one ends by clicking a button
 * that closes its dialog. They capture locals by reference, so values read inside a dialog can be
 * checked once RunSetup has returned. The outcome is mostly judged by what CONTROL.INI or K3.INI
 * holds afterwards.
 */
#include "install/root_install.h"
#include "setup_harness.h"

#include "savers/hack_savers.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace setup_ids;

namespace {

class SetupDialogTest : public DialogTest {
  protected:
    // Builds a whole NE file around the description, because the dialog reads the name from the
    // file's contents and not from its file name. A second call with the same path replaces the
    // file, which a test below does while the dialog is open.
    void Saver(const char* dosPath, const std::string& description) {
        root.WriteFile(dosPath, fixtures::NeFileWithDescription(description));
    }
};

// Each row is one saver file; every row is checked, so one run shows every wrong name.
TEST_F(SetupDialogTest, OffersEachSaverByTheTextAfterItsColon) {
    struct Row {
        const char* file;
        std::string description;
        // A null here also keeps the row out of the expected entry count.
        const char* shown; // nullptr: not offered
    };
    // At most one blank after the colon is dropped: "SCRNSAVE :Lines" gives "Lines", while two
    // blanks leave " Drift" with one. When nothing is left after that, as in "SCRNSAVE : ", there
    // is no name to offer.
    const Row rows[] = {
        {"C:\\WINDOWS\\ONE.SCR", "SCRNSAVE : Stars", "Stars"},
        {"C:\\WINDOWS\\NONE.SCR", "SCRNSAVE :Lines", "Lines"},
        {"C:\\WINDOWS\\TIGHT.SCR", "SCRNSAVE: Waves", "Waves"},
        {"C:\\WINDOWS\\TWO.SCR", "SCRNSAVE :  Drift", " Drift"},
        {"C:\\WINDOWS\\ENDS.SCR", "SCRNSAVE :", nullptr},
        {"C:\\WINDOWS\\BLANK.SCR", "SCRNSAVE : ", nullptr},
        {"C:\\WINDOWS\\NOCOLON.SCR", "SCRNSAVE Mist", nullptr},
        // The saver itself, and a copy of it, are no companions of the saver.
        {"C:\\WINDOWS\\KADENZO.SCR", "SCRNSAVE : Kadenzo Screen Saver", nullptr},
        {"C:\\WINDOWS\\MINE.SCR", "SCRNSAVE : kadenzo screen saver", nullptr},
    };
    for (const Row& row : rows) {
        Saver(row.file, row.description);
    }
    // Carries a well-formed description under another extension; if it got in, the entry count
    // below would be one too high.
    root.WriteText("C:\\WINDOWS\\README.TXT", "SCRNSAVE : Not a saver file name");

    std::vector<std::string> offered;
    Then(SetupDialog, [&](HWND dialog) {
        // The last argument is true for the combo box and left out where the plain list box is
        // read.
        offered = ListItems(dialog, SaverCombo, true);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, SaverFiles)));
        ClickDlgItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(RunSetup(), FALSE);

    // Rows that must not be offered are caught by this total alone: four rows have a shown name,
    // so with "(None)" the combo box must hold exactly 5 entries.
    std::size_t expected = 1; // "(None)"
    for (const Row& row : rows) {
        int index = IndexOf(offered, row.shown ? row.shown : "");
        if (row.shown) {
            ++expected;
            EXPECT_NE(index, -1) << row.description << " should show as '" << row.shown << "'";
        }
    }
    EXPECT_EQ(offered.size(), expected);
    EXPECT_NE(IndexOf(offered, "(None)"), -1);
    // Letter case is ignored, and "(None)" is sorted with the rest instead of being pinned to the
    // top: " Drift" comes before it, since a blank sorts below a parenthesis.
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end(), [](auto& a, auto& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }));
    EXPECT_EQ(Setting("SCREEN"), "(missing)") << "Cancel stores nothing";
}

// A file too short for a header field, or whose fields point past its end, has no description.
TEST_F(SetupDialogTest, MalformedSaverFilesAreNotOffered) {
    struct Row {
        const char* name;
        fixtures::NeLayout layout;
    };
    // Each row damages one thing in a file that would otherwise be offered as "Broken". A
    // truncateAt of SIZE_MAX leaves the length alone, and an empty optional leaves that header
    // field as the builder computes it.
    auto layout = [](std::size_t truncateAt, std::optional<uint32_t> table = {},
                     std::optional<uint8_t> length = {}) {
        fixtures::NeLayout l;
        l.description = "SCRNSAVE : Broken";
        l.truncateAt = truncateAt;
        l.nonResidentOffset = table;
        l.lengthByte = length;
        return l;
    };
    // The cuts are header offset plus field offset: 0x40 + 0x2C + 2 keeps two of the four bytes of
    // the table offset, and 0x40 + 0x40 + 1 + 5 keeps the length byte and five of the 17
    // characters it promises.
    const Row rows[] = {
        {"EMPTY.SCR", layout(0)},
        {"MZONLY.SCR", layout(0x3D)},                 // half of the NE offset word
        {"NOFIELD.SCR", layout(0x40 + 0x2C + 2)},     // half of the table offset
        {"NOLEN.SCR", layout(0x40 + 0x40)},           // the table's length byte missing
        {"SHORT.SCR", layout(0x40 + 0x40 + 1 + 5)},   // the description cut short
        {"FARTABLE.SCR", layout(SIZE_MAX, 0x100000)}, // the table beyond the end
        {"LONGLEN.SCR", layout(SIZE_MAX, {}, 200)},   // a length past the end
    };
    for (const Row& row : rows) {
        root.WriteFile((std::string("C:\\WINDOWS\\") + row.name).c_str(),
                       fixtures::BuildNeFile(row.layout));
    }

    std::vector<std::string> offered;
    Then(SetupDialog, [&](HWND dialog) {
        offered = ListItems(dialog, SaverCombo, true);
        // All seven files must have reached the hidden list, or the test would pass merely because
        // they were never found. They are turned down later, when their descriptions are read.
        EXPECT_EQ(ListItems(dialog, SaverFiles).size(), std::size(rows));
        ClickDlgItem(dialog, IDCANCEL);
    });
    RunSetup();
    EXPECT_EQ(offered, std::vector<std::string>{"(None)"});
}

TEST_F(SetupDialogTest, NoSaversOffersOnlyNoneAndStoresAnEmptyScreen) {
    Then(SetupDialog, [&](HWND dialog) {
        EXPECT_EQ(ListItems(dialog, SaverCombo, true), std::vector<std::string>{"(None)"});
        EXPECT_EQ(ItemText(dialog, SaverCombo), "(None)");
        EXPECT_EQ(ItemText(dialog, SongField), "X");
        ClickDlgItem(dialog, IDOK);
    });
    EXPECT_EQ(RunSetup(), TRUE);
    // An empty value differs from "(missing)", which Setting gives for a key that was never
    // written, so this proves that OK did write the key.
    EXPECT_EQ(Setting("SCREEN"), "");
    EXPECT_EQ(Setting("SONG"), "X") << "with no song chosen, X is stored back";
}

TEST_F(SetupDialogTest, PreselectsTheStoredSaverWhateverTheCaseOfItsPath) {
    Saver("C:\\WINDOWS\\STARS.SCR", "SCRNSAVE : Stars");
    Saver("C:\\WINDOWS\\OTHER.SCR", "SCRNSAVE : Other");
    struct Row {
        const char* stored;
        const char* selected;
        const char* storedByOk; // SCREEN after OK with the selection untouched
    };
    // Matching ignores case but needs the whole path: "STARS.SCRX" merely begins like a listed
    // file, and "C:\STARS.SCR" lies in another folder, so both fall back to "(None)" and OK then
    // stores an empty string.
    const Row rows[] = {
        {"C:\\WINDOWS\\stars.scr", "Stars", "C:\\WINDOWS\\stars.scr"}, // prefix + name as listed
        // The same file in other letters, as an older demo and users write it: kept, not lost.
        {"C:\\WINDOWS\\STARS.SCR", "Stars", "C:\\WINDOWS\\stars.scr"},
        {"c:\\windows\\Stars.Scr", "Stars", "C:\\WINDOWS\\stars.scr"},
        {"C:\\WINDOWS\\STARS.SCRX", "(None)", ""},
        {"C:\\STARS.SCR", "(None)", ""},
        {"", "(None)", ""},
        {"X", "(None)", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("SCREEN=") + row.stored);
        // SCREEN is written anew for both passes, so that neither starts from what an earlier OK
        // stored. Cancel must leave the user's spelling as it was, while OK replaces it with the
        // listed one.
        for (bool ok : {false, true}) {
            WritePrivateProfileString("Kadenzo", "SCREEN", row.stored, "CONTROL.INI");
            std::string selected;
            Then(SetupDialog, [&](HWND dialog) {
                selected = ItemText(dialog, SaverCombo);
                ClickDlgItem(dialog, ok ? IDOK : IDCANCEL);
            });
            RunSetup();
            EXPECT_EQ(selected, row.selected);
            EXPECT_EQ(Setting("SCREEN"), ok ? row.storedByOk : row.stored);
        }
    }
}

// The root's preparation chooses the companion for a new user; the dialog must show that choice
// and OK must store it back unchanged.
TEST_F(SetupDialogTest, TheCompanionThatMakeDemoChoseIsShownAndKept) {
    // Taken from the installer's own constant, so the two cannot drift apart. The final comparison
    // is exact, so the constant must be spelled the way OK builds the path, letter case included.
    const std::string demoScreen = install::DemoCompanion;
    Saver("C:\\WINDOWS\\KZSTARS.SCR", "SCRNSAVE : Kadenzo Starfield");
    Saver("C:\\WINDOWS\\KADENZO.SCR", "SCRNSAVE : Kadenzo Screen Saver");
    WritePrivateProfileString("Kadenzo", "SCREEN", demoScreen.c_str(), "CONTROL.INI");
    Then(SetupDialog, [&](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, SaverCombo), "Kadenzo Starfield");
        ClickDlgItem(dialog, IDOK);
    });
    RunSetup();
    EXPECT_EQ(Setting("SCREEN"), demoScreen) << "OK rewrote what make demo wrote";
}

// A companion chosen before that can no longer start (its file or its host program gone, as
// when a hack is uninstalled) is said as setup opens, with the words --check gives; one that is
// listed, or nothing chosen, opens the dialog without a word.
TEST_F(SetupDialogTest, ACompanionThatCannotStartIsSaidWhenSetupOpens) {
    struct Row {
        const char* screen;
        const char* said; // nullptr: no message box
    };
    // The text is searched for within the message, so a row may give only the part that matters,
    // as the second one does.
    const Row rows[] = {
        {"C:\\WINDOWS\\GONE.SCR",
         "SCREEN=C:\\WINDOWS\\GONE.SCR in CONTROL.INI cannot start: the file does not exist; "
         "choose another companion in setup (kadenzo-saver /c)"},
        {"C:\\WINDOWS\\NOHOST.SCR", "it names the host program /nonexistent/hack, which is "
                                    "missing or cannot run (was it uninstalled?)"},
        {"C:\\WINDOWS\\STARS.SCR", nullptr},
        {"X", nullptr},
    };
    fixtures::NeLayout stars;
    stars.description = "SCRNSAVE : Stars";
    // A host program that exists and can be run, so that this saver counts as startable; the other
    // file names one that does not exist.
    stars.hostProgram = "/bin/true";
    root.WriteFile("C:\\WINDOWS\\STARS.SCR", fixtures::BuildNeFile(stars));
    fixtures::NeLayout noHost;
    noHost.description = "SCRNSAVE : No Host";
    noHost.hostProgram = "/nonexistent/hack";
    root.WriteFile("C:\\WINDOWS\\NOHOST.SCR", fixtures::BuildNeFile(noHost));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen);
        // The record of shown boxes outlives a run of the dialog, so without this a row would also
        // count the boxes of the rows before it.
        win16::ClearShownMessageBoxes();
        WritePrivateProfileString("Kadenzo", "SCREEN", row.screen, "CONTROL.INI");
        Then(SetupDialog, [&](HWND dialog) { ClickDlgItem(dialog, IDCANCEL); });
        RunSetup();
        const auto& boxes = win16::ShownMessageBoxes();
        if (row.said == nullptr) {
            // The streamed text is evaluated only when the check fails, that is, when there is a
            // box, so front() is not called on an empty list.
            EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find(row.said), std::string::npos) << boxes[0].text;
        }
        EXPECT_EQ(Setting("SCREEN"), row.screen) << "Cancel stored something";
    }
}

// OK goes from the chosen text back to a file, and two equal texts cannot be told apart. B.SCR is
// written first, yet both picks store a.scr, so the order of the list decides and not the order of
// creation.
TEST_F(SetupDialogTest, TwoSaversWithOneDescriptionStoreTheFirstListedFile) {
    Saver("C:\\WINDOWS\\B.SCR", "SCRNSAVE : Same");
    Saver("C:\\WINDOWS\\A.SCR", "SCRNSAVE : Same");
    for (int pick = 1; pick <= 2; ++pick) {
        Then(SetupDialog, [&](HWND dialog) {
            EXPECT_EQ(ListItems(dialog, SaverCombo, true),
                      (std::vector<std::string>{"(None)", "Same", "Same"}));
            PickDlgItem(dialog, SaverCombo, pick);
            ClickDlgItem(dialog, IDOK);
        });
        RunSetup();
        EXPECT_EQ(Setting("SCREEN"), "C:\\WINDOWS\\a.scr") << "picked entry " << pick;
    }
}

TEST_F(SetupDialogTest, ASaverGoneBeforeOkStoresAnEmptyScreen) {
    Saver("C:\\WINDOWS\\STARS.SCR", "SCRNSAVE : Stars");
    Then(SetupDialog, [&](HWND dialog) {
        PickDlgItem(dialog, SaverCombo, 1);
        // The combo box still shows "Stars", read when the dialog opened, but no file carries that
        // description by the time OK looks for one, so the choice resolves to nothing.
        Saver("C:\\WINDOWS\\STARS.SCR", "SCRNSAVE : Renamed");
        ClickDlgItem(dialog, IDOK);
    });
    RunSetup();
    EXPECT_EQ(Setting("SCREEN"), "");
}

TEST_F(SetupDialogTest, ChangeThenCancelKeepsTheSongField) {
    WritePrivateProfileString("Kadenzo", "SONG", "C:\\KADENZO3\\OLD.CMP", "CONTROL.INI");
    Then(SetupDialog, [&](HWND dialog) {
        // This click returns only after the chooser has closed, so the chooser's handler,
        // registered further down, runs inside it and the next line already sees the result.
        ClickDlgItem(dialog, ChangeButton);
        EXPECT_EQ(ItemText(dialog, SongField), "C:\\KADENZO3\\OLD.CMP");
        ClickDlgItem(dialog, IDOK);
    });
    Then(ChooserDialog, [](HWND chooser) { ClickDlgItem(chooser, IDCANCEL); });
    RunSetup();
    EXPECT_EQ(Setting("SONG"), "C:\\KADENZO3\\OLD.CMP");
}

TEST_F(SetupDialogTest, ChangePicksASongAndOnlyOkStoresIt) {
    Song("C:\\KADENZO3\\NEW.TDK", TapedeckSong());
    Saver("C:\\WINDOWS\\STARS.SCR", "SCRNSAVE : Stars");
    // Cancel has to come first: its "(missing)" checks hold only while no earlier pass has stored
    // anything. The song field shows the new song in both passes, but it reaches CONTROL.INI only
    // with OK.
    for (int button : {IDCANCEL, IDOK}) {
        Then(SetupDialog, [&](HWND dialog) {
            ClickDlgItem(dialog, ChangeButton);
            EXPECT_EQ(ItemText(dialog, SongField), "C:\\KADENZO3\\NEW.TDK");
            PickDlgItem(dialog, SaverCombo, 1);
            ClickDlgItem(dialog, button);
        });
        Then(ChooserDialog, [](HWND chooser) {
            TypeDlgItemText(chooser, NameField, "C:\\KADENZO3\\NEW.TDK");
            ClickDlgItem(chooser, IDOK);
        });
        RunSetup();
        if (button == IDCANCEL) {
            EXPECT_EQ(Setting("SONG"), "(missing)");
            EXPECT_EQ(Setting("SCREEN"), "(missing)");
        } else {
            EXPECT_EQ(Setting("SONG"), "C:\\KADENZO3\\NEW.TDK");
            EXPECT_EQ(Setting("SCREEN"), "C:\\WINDOWS\\stars.scr");
        }
    }
}

// A dialog whose saver list cannot be filled: OK must not write its blank song field over the
// stored song.
TEST_F(SetupDialogTest, OkAfterAFailedInitialisationStoresNothing) {
    WritePrivateProfileString("Kadenzo", "SONG", "C:\\KADENZO3\\KEEP.CMP", "CONTROL.INI");
    WritePrivateProfileString("Kadenzo", "SCREEN", "C:\\WINDOWS\\KEEP.SCR", "CONTROL.INI");
    // Makes the failure by copying the real template without the hidden file list, which leaves
    // the dialog nothing to collect the savers in.
    const DialogTemplate* full = win16::FindDialogTemplate(SetupDialog);
    std::vector<DialogItemTemplate> items;
    for (std::size_t i = 0; i < full->itemCount; ++i) {
        if (full->items[i].id != SaverFiles) {
            items.push_back(full->items[i]);
        }
    }
    DialogTemplate broken = *full;
    broken.items = items.data();
    broken.itemCount = items.size();
    // The registered resources lead through pointers to these locals, so dialogs, broken and items
    // must stay alive and unchanged until the program's own resources are registered again.
    const DialogTemplate* dialogs[] = {&broken};
    ModuleResources resources = ProgramResources;
    resources.dialogs = dialogs;
    resources.dialogCount = 1;
    win16::RegisterModuleResources(resources);

    Then(SetupDialog, [&](HWND dialog) {
        // The blank field shows that initialisation stopped before the stored song was filled in,
        // which is the state in which OK would do harm.
        EXPECT_EQ(ItemText(dialog, SongField), "");
        ClickDlgItem(dialog, IDOK);
    });
    RunSetup();
    // Put back before the checks, so that later tests find the complete dialogs again.
    win16::RegisterModuleResources(ProgramResources);
    EXPECT_EQ(Setting("SONG"), "C:\\KADENZO3\\KEEP.CMP");
    EXPECT_EQ(Setting("SCREEN"), "C:\\WINDOWS\\KEEP.SCR");
}

} // namespace

// An installed hack is in the list under its own label once its .SCR has been made, as root
// preparation and the opening of setup make it, and choosing it stores that file.
TEST_F(SetupDialogTest, AnInstalledHackIsOfferedByItsLabel) {
    win16::HackFolders installed = win16::InstalledHackFolders();
    // Without the hack's program there is nothing to test. On a developer's machine that is a
    // skip, but with CI set to exactly "true" it is a failure, since a skip there would go
    // unnoticed.
    if (access((installed.programs + "/galaxy").c_str(), X_OK) != 0) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") {
            FAIL() << "xscreensaver-data is not installed (scripts/install-deps.sh --test)";
        }
        GTEST_SKIP() << "xscreensaver-data is not installed";
    }
    Saver("C:\\WINDOWS\\KZSTARS.SCR", "SCRNSAVE : Kadenzo Starfield");
    // Has to run before the dialog opens, because the list is made from the .SCR files present at
    // that moment.
    win16::HackSaverReport report = win16::SyncInstalledHackSavers({});
    EXPECT_NE(std::find(report.written.begin(), report.written.end(), "galaxy.scr"),
              report.written.end());
    Then(SetupDialog, [&](HWND dialog) {
        std::vector<std::string> items = ListItems(dialog, SaverCombo, true);
        auto galaxy = std::find(items.begin(), items.end(), "Galaxy");
        ASSERT_NE(galaxy, items.end());
        EXPECT_NE(std::find(items.begin(), items.end(), "Kadenzo Starfield"), items.end());
        // The items are read in the order of the combo box, so the position in the vector is also
        // the index to pick.
        PickDlgItem(dialog, SaverCombo, static_cast<int>(galaxy - items.begin()));
        ClickDlgItem(dialog, IDOK);
    });
    RunSetup();
    EXPECT_EQ(Setting("SCREEN"), "C:\\WINDOWS\\galaxy.scr");
}

// Setup's Music button opens the music dialog on what K3.INI holds (the driver's defaults where it
// holds nothing); OK stores what is typed in [Driver], Cancel nothing.
TEST_F(SetupDialogTest, TheMusicDialogShowsAndStoresTheTimeLimitAndQuietHours) {
    // Starts without a [Driver] section, so the first pass meets the defaults.
    root.WriteText("C:\\KADENZO3\\K3.INI", "[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n");
    auto stored = [](const char* key) {
        char value[TextBufferSize];
        GetPrivateProfileString("Driver", key, "(missing)", value, TextBufferSize,
                                "C:\\KADENZO3\\K3.INI");
        return std::string(value);
    };
    // Three passes: Cancel sees the defaults and stores nothing, the first OK therefore sees the
    // defaults again and stores, and the second OK sees "45" and the quiet hours read back from
    // the file.
    for (int button : {IDCANCEL, IDOK, IDOK}) {
        Then(SetupDialog, [&](HWND dialog) {
            ClickDlgItem(dialog, MusicButton);
            // Setup itself is cancelled every time, yet the music values stay stored: the music
            // dialog writes them on its own OK and does not wait for setup's.
            ClickDlgItem(dialog, IDCANCEL);
        });
        Then(MusicDialog, [&](HWND music) {
            // Asks the file, not the pass number, what the fields should show; this runs before
            // the button is clicked, so it sees what the earlier passes left.
            if (stored("MusicMinutes") == "(missing)") {
                EXPECT_EQ(ItemText(music, MinutesField), "0");
                EXPECT_EQ(ItemText(music, QuietField), "off");
            } else {
                EXPECT_EQ(ItemText(music, MinutesField), "45");
                EXPECT_EQ(ItemText(music, QuietField), "22:00-07:00 -20");
            }
            TypeDlgItemText(music, MinutesField, "45");
            TypeDlgItemText(music, QuietField, "22:00-07:00 -20");
            ClickDlgItem(music, button);
        });
        RunSetup();
        if (button == IDCANCEL) {
            EXPECT_EQ(stored("MusicMinutes"), "(missing)");
            EXPECT_EQ(stored("QuietHours"), "(missing)");
        } else {
            EXPECT_EQ(stored("MusicMinutes"), "45");
            EXPECT_EQ(stored("QuietHours"), "22:00-07:00 -20");
        }
    }
    EXPECT_EQ(Setting("SONG"), "(missing)") << "the setup dialog itself was cancelled";
}
