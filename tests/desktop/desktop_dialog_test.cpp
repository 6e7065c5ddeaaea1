// The Desktop dialog without a display, on a private root: what it lists and shows, the table of
// delays it refuses (the message box, and not a byte written), what OK writes, and that Test and
// Setup start the chosen saver with /s and /c.
#include "control_panel/desktop_dialog.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "savers/saver_file.h"
#include "user/dialogs/dialog_hooks.h"
#include "user/far_pointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace desktop_ids;

namespace {

std::string ItemText(HWND dialog, int id) {
    char text[256];
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

class DesktopDialog : public ::testing::Test {
  protected:
    DesktopDialog() {
        setenv("KADENZO_HACK_PROGRAMS", (root.Folder() + "/no-hacks").c_str(), 1);
        // The idle timer's places are the test's own: no user manager answers here, and the
        // autostart folder is in the test's folder.
        setenv("XDG_CONFIG_HOME", (root.Folder() + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", root.Folder().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root.Folder() + "/no-bus").c_str(), 1);
        unsetenv("DISPLAY");
        win16::RegisterModuleResources(DesktopResources);
        win16::ClearShownMessageBoxes();
        Saver("KADENZO.SCR", "Kadenzo Screen Saver");
        Saver("KZSTARS.SCR", "Kadenzo Starfield");
        root.WriteText("C:\\WINDOWS\\NOTASAVR.SCR", "no NE header, so not listed");
        root.WriteText("C:\\WINDOWS\\WIN.INI",
                       "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=300\r\n");
        root.WriteText("C:\\WINDOWS\\SYSTEM.INI",
                       "[boot]\r\nSCRNSAVE.EXE=C:\\WINDOWS\\kzstars.scr\r\n");
    }
    ~DesktopDialog() override { win16::SetDialogDriver({}); }

    // A saver file whose host program writes the arguments it was given to FILE.args. The line
    // is written beside it and renamed into place, so the file is whole once it can be seen.
    void Saver(const char* file, const char* name) {
        std::string script = root.Folder() + "/" + file + ".sh";
        const std::string args = root.Folder() + "/" + file + ".args";
        std::ofstream(script) << "#!/bin/sh\necho \"$*\" > '" << args << ".part' && mv '" << args
                              << ".part' '" << args << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        win16::SaverFile saver;
        saver.description = std::string("SCRNSAVE : ") + name;
        saver.hostPath = script;
        saver.moduleName = win16::ModuleNameFor(file);
        std::string why;
        std::vector<uint8_t> bytes = win16::MakeSaverFile(saver, &why);
        ASSERT_FALSE(bytes.empty()) << why;
        root.WriteFile((std::string("C:\\WINDOWS\\") + file).c_str(), bytes);
    }

    // Opens the dialog and plays the user with `step`; the dialog's result.
    int Run(std::function<void(HWND)> step) {
        win16::SetDialogDriver([&](HWND dialog, UINT) { step(dialog); });
        return DialogBox(0x0F20, desktop_ids::DesktopDialog, 0, DESKTOPDLGPROC);
    }

    std::string Files() {
        return root.ReadText("C:\\WINDOWS\\WIN.INI") + root.ReadText("C:\\WINDOWS\\SYSTEM.INI");
    }
    std::string Key(const char* file, const char* section, const char* key) {
        char value[256];
        GetPrivateProfileString(section, key, "(missing)", value, sizeof value, file);
        return value;
    }

    TempRoot root;
};

std::vector<std::string> Names(HWND dialog) {
    HWND combo = GetDlgItem(dialog, NameCombo);
    std::vector<std::string> names;
    for (LRESULT i = 0; i < SendMessage(combo, CB_GETCOUNT, 0, 0); ++i) {
        char text[256];
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), win16::PointerToParam(text));
        names.push_back(text);
    }
    return names;
}

TEST_F(DesktopDialog, ShowsTheSaversByNameTheChosenOneAndTheDelayInMinutes) {
    int result = Run([&](HWND dialog) {
        EXPECT_EQ(Names(dialog), (std::vector<std::string>{"(None)", "Kadenzo Screen Saver",
                                                           "Kadenzo Starfield"}));
        // The stored path is in other letters than the file's: DOS names ignore case.
        EXPECT_EQ(ItemText(dialog, NameCombo), "Kadenzo Starfield");
        EXPECT_EQ(ItemText(dialog, DelayEdit), "5");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, TestButton)));
        win16::ClickDlgItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, FALSE);
}

// Each delay that is no whole number of minutes from 1 to 99 gets the message box, the dialog
// stays open, and nothing of either file changes.
TEST_F(DesktopDialog, ABadDelayGetsTheMessageBoxAndWritesNothing) {
    const char* const bad[] = {"0", "00", "abc", "100", "999", "", "  ", "1.5", "-3", "5x", "+5"};
    const std::string before = Files();
    for (const char* delay : bad) {
        SCOPED_TRACE(std::string("delay '") + delay + "'");
        win16::ClearShownMessageBoxes();
        bool stillOpen = false;
        Run([&](HWND dialog) {
            win16::PickDlgItem(dialog, NameCombo, 1);
            win16::TypeDlgItemText(dialog, DelayEdit, delay);
            win16::ClickDlgItem(dialog, IDOK);
            stillOpen = !win16::DialogEnded(dialog);
            win16::ClickDlgItem(dialog, IDCANCEL);
        });
        EXPECT_TRUE(stillOpen);
        ASSERT_EQ(win16::ShownMessageBoxes().size(), 1u);
        EXPECT_EQ(win16::ShownMessageBoxes()[0].text, win16::BadDelayText);
        EXPECT_EQ(win16::ShownMessageBoxes()[0].caption, "Desktop");
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(DesktopDialog, OkWritesTheChosenSaverAndTheDelayInSeconds) {
    struct Row {
        int pick; // index in the sorted list
        const char* delay;
        const char* active;
        const char* timeout;
        const char* saver;
    };
    const Row rows[] = {
        {1, "1", "1", "60", "C:\\WINDOWS\\KADENZO.SCR"},
        {2, " 99 ", "1", "5940", "C:\\WINDOWS\\KZSTARS.SCR"},
        // (None) turns the saver off and leaves the one named before, to be chosen again.
        {0, "07", "0", "420", "C:\\WINDOWS\\KZSTARS.SCR"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delay);
        int result = Run([&](HWND dialog) {
            win16::PickDlgItem(dialog, NameCombo, row.pick);
            win16::TypeDlgItemText(dialog, DelayEdit, row.delay);
            win16::ClickDlgItem(dialog, IDOK);
        });
        EXPECT_EQ(result, TRUE);
        EXPECT_TRUE(win16::ShownMessageBoxes().empty());
        EXPECT_EQ(Key("WIN.INI", "windows", "ScreenSaveActive"), row.active);
        EXPECT_EQ(Key("WIN.INI", "windows", "ScreenSaveTimeOut"), row.timeout);
        EXPECT_EQ(Key("SYSTEM.INI", "boot", "SCRNSAVE.EXE"), row.saver);
    }
}

TEST_F(DesktopDialog, TestAndSetupStartTheChosenSaverWithSlashSAndSlashC) {
    Run([&](HWND dialog) {
        win16::PickDlgItem(dialog, NameCombo, 1); // Kadenzo Screen Saver
        win16::ClickDlgItem(dialog, TestButton);
        win16::PickDlgItem(dialog, NameCombo, 2); // Kadenzo Starfield
        win16::ClickDlgItem(dialog, SetupButton);
        win16::PickDlgItem(dialog, NameCombo, 0); // (None): nothing to test or set up
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, TestButton)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, SetupButton)));
        win16::ClickDlgItem(dialog, IDCANCEL);
    });
    auto arguments = [&](const char* file) {
        std::string path = root.Folder() + "/" + file + ".args";
        for (int i = 0; i < 200 && !fs::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    };
    EXPECT_EQ(arguments("KADENZO.SCR"), "/s");
    EXPECT_EQ(arguments("KZSTARS.SCR"), "/c");
}

// Only what can be the desktop's saver is offered. A hack draws only in a window it is given, so
// Test shows it in our saver's window: the saver file that runs kadenzo-saver starts with /s and
// is told the hack's file; it has no setup here. A file whose program is gone is not offered, nor
// is a hack when no saver file of ours is there to show it.
TEST_F(DesktopDialog, AHackIsShownInOurSaversWindowAndWhatCannotWorkIsNotOffered) {
    const std::string bin = root.Folder() + "/bin";
    fs::create_directories(bin);
    const std::string stageArgs = root.Folder() + "/stage.args";
    std::ofstream(bin + "/kadenzo-saver")
        << "#!/bin/sh\nprintf '%s\\n' \"$* $KADENZO_COMPANION_ONLY\" > '" << stageArgs
        << ".part' && mv '" << stageArgs << ".part' '" << stageArgs << "'\n";
    fs::permissions(bin + "/kadenzo-saver", fs::perms::owner_all);
    std::ofstream(bin + "/ripples") << "#!/bin/sh\nexit 0\n";
    fs::permissions(bin + "/ripples", fs::perms::owner_all);
    auto write = [&](const char* file, const char* name, const std::string& host, bool hack) {
        win16::SaverFile saver;
        saver.description = std::string("SCRNSAVE : ") + name;
        saver.hostPath = host;
        saver.moduleName = win16::ModuleNameFor(file);
        if (hack) {
            saver.arguments = {"--root"};
            saver.callerArguments = win16::CallerArguments::Dropped;
            saver.hackName = "ripples";
        }
        root.WriteFile((std::string("C:\\WINDOWS\\") + file).c_str(),
                       win16::MakeSaverFile(saver, nullptr));
    };
    write("ripples.scr", "Ripples", bin + "/ripples", true);
    write("GONE.SCR", "Gone", bin + "/no-such-program", false);

    // No saver file of ours runs kadenzo-saver: the hack cannot be shown.
    Run([&](HWND dialog) {
        EXPECT_EQ(Names(dialog), (std::vector<std::string>{"(None)", "Kadenzo Screen Saver",
                                                           "Kadenzo Starfield"}));
        win16::ClickDlgItem(dialog, IDCANCEL);
    });
    write("OURS.SCR", "Ours", bin + "/kadenzo-saver", false);
    Run([&](HWND dialog) {
        std::vector<std::string> names = Names(dialog);
        EXPECT_EQ(names, (std::vector<std::string>{"(None)", "Kadenzo Screen Saver",
                                                   "Kadenzo Starfield", "Ours", "Ripples"}));
        win16::PickDlgItem(dialog, NameCombo, 4); // Ripples
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, TestButton)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, SetupButton)));
        win16::ClickDlgItem(dialog, TestButton);
        win16::ClickDlgItem(dialog, IDCANCEL);
    });
    for (int i = 0; i < 200 && !fs::exists(stageArgs); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(stageArgs);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "/s C:\\WINDOWS\\ripples.scr");
    EXPECT_EQ(std::getenv("KADENZO_COMPANION_ONLY"), nullptr) << "only the saver hears of it";
}

// The idle timer is turned on and off from the dialog: through the user unit where a user
// manager knows it (here a stand-in systemctl that keeps the unit's state in a file), else
// through the autostart entry. Nothing is enabled before the user asks.
TEST_F(DesktopDialog, TheIdleTimerIsTurnedOnAndOffByTheUserUnitOrTheAutostartEntry) {
    const std::string entry = root.Folder() + "/config/autostart/kadenzo-idle.desktop";
    win16::SetProgramDirectory(root.Folder() + "/bin");
    fs::create_directories(root.Folder() + "/bin");
    std::ofstream(root.Folder() + "/bin/kadenzo-idle") << "#!/bin/sh\nexit 0\n";
    fs::permissions(root.Folder() + "/bin/kadenzo-idle", fs::perms::owner_all);
    auto status = [&] {
        std::string text, button;
        Run([&](HWND dialog) {
            text = ItemText(dialog, IdleTimerStatus);
            button = ItemText(dialog, IdleTimerButton);
            win16::ClickDlgItem(dialog, IdleTimerButton);
            win16::ClickDlgItem(dialog, IDCANCEL);
        });
        return text + " [" + button + "]";
    };

    // No user manager: the autostart entry, which names kadenzo-idle beside the dialog.
    EXPECT_EQ(status(), "The idle timer does not run. [&Start]");
    ASSERT_TRUE(fs::exists(entry)) << "Start wrote no autostart entry";
    std::ifstream in(entry);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("Exec=" + root.Folder() + "/bin/kadenzo-idle\n"), std::string::npos) << all;
    EXPECT_EQ(status(), "The idle timer does not run and starts with the session. [Sto&p]");
    EXPECT_FALSE(fs::exists(entry)) << "Stop left the autostart entry";

    // A user manager that knows the unit: systemctl --user, and no autostart entry.
    const std::string bin = root.Folder() + "/fake-bin";
    fs::create_directories(bin);
    const std::string calls = root.Folder() + "/systemctl.calls";
    const std::string enabled = root.Folder() + "/unit.enabled";
    std::ofstream(bin + "/systemctl") << "#!/bin/sh\necho \"$*\" >> '" << calls << "'\n"
                                      << "case \"$2\" in\n"
                                      << "  enable) touch '" << enabled << "' ;;\n"
                                      << "  disable) rm -f '" << enabled << "' ;;\n"
                                      << "  is-enabled) [ -e '" << enabled << "' ] || exit 1 ;;\n"
                                      << "esac\nexit 0\n";
    fs::permissions(bin + "/systemctl", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    EXPECT_EQ(status(), "The idle timer does not run. [&Start]");
    EXPECT_TRUE(fs::exists(enabled));
    EXPECT_EQ(status(), "The idle timer does not run and starts with the session. [Sto&p]");
    EXPECT_FALSE(fs::exists(enabled));
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(fs::exists(entry));
    std::ifstream log(calls);
    std::string line;
    std::vector<std::string> changes;
    while (std::getline(log, line)) {
        if (line.find("--now") != std::string::npos) {
            changes.push_back(line);
        }
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"--user enable --now kadenzo-idle.service",
                                                 "--user disable --now kadenzo-idle.service"}));
}

TEST(DelayMinutes, WholeMinutesFromOneToNinetyNine) {
    EXPECT_EQ(win16::ParseDelayMinutes("1"), 1);
    EXPECT_EQ(win16::ParseDelayMinutes("99"), 99);
    EXPECT_EQ(win16::ParseDelayMinutes(" 42\t"), 42);
    EXPECT_EQ(win16::ParseDelayMinutes("0099"), std::nullopt); // more digits than the field
    EXPECT_EQ(win16::ParseDelayMinutes("100"), std::nullopt);
}

} // namespace
