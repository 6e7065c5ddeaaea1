// Runs the two dialogs without a display: each dialog that opens takes the next script step
// queued for its template, and the step plays the user. A fresh Windows root per test.
#pragma once

#include "fixtures/ne_file.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "scrnsave/scrnsave.h"
#include "setup/setup.h"
#include "songfiles/song_file.h"
#include "user/dialogs/dialog_hooks.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

using win16::ClickDlgItem;
using win16::DoubleClickDlgItem;
using win16::PickDlgItem;
using win16::TypeDlgItemText;

using Step = std::function<void(HWND dialog)>;

class DialogTest : public ::testing::Test {
  protected:
    // Runs after the members are built, so the root already exists when its WINDOWS folder becomes
    // the current directory.
    DialogTest() {
        win16::RegisterModuleResources(ProgramResources);
        win16::ClearShownMessageBoxes();
        // The chosen kind and path are globals that outlive a dialog; without a reset a test would
        // start with what the one before left.
        ChooserFileKind = setup_ids::ComposerButton;
        ChosenSongPath[0] = '\0';
        EXPECT_TRUE(win16::SetCurrentDosDirectory("C:\\WINDOWS"));
        win16::SetDialogDriver([this](HWND dialog, UINT templateId) {
            std::deque<Step>& steps = script_[templateId];
            ASSERT_FALSE(steps.empty()) << "no step for dialog " << templateId;
            // Taken off the queue before it runs, because a step can open another dialog and so
            // enter this driver again.
            Step step = std::move(steps.front());
            steps.pop_front();
            step(dialog);
        });
    }
    // The driver captures this fixture, so it is removed before the script it reads is destroyed.
    ~DialogTest() override { win16::SetDialogDriver({}); }

    void Then(UINT templateId, Step step) { script_[templateId].push_back(std::move(step)); }

    int RunSetup() {
        return DialogBox(hMainInstance, setup_ids::SetupDialog, 0, SCREENSAVERCONFIGUREDIALOG);
    }
    int RunChooser() {
        return DialogBox(hMainInstance, setup_ids::ChooserDialog, 0, GETSONGDLGPROC);
    }

    // Returns "(missing)" for a key that is absent, so that it differs from a key stored empty.
    std::string Setting(const char* key) {
        char value[TextBufferSize];
        GetPrivateProfileString("Kadenzo", key, "(missing)", value, TextBufferSize, "CONTROL.INI");
        return value;
    }

    void Song(const char* dosPath, const fixtures::Bytes& bytes) { root.WriteFile(dosPath, bytes); }

    TempRoot root;

  private:
    std::map<UINT, std::deque<Step>> script_;
};

inline std::string ItemText(HWND dialog, int id) {
    char text[256];
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// The combo flag has to match the control, since combo and list boxes use different messages. The
// text messages take no buffer size, so an entry must fit 255 characters and its NUL.
inline std::vector<std::string> ListItems(HWND dialog, int id, bool combo = false) {
    HWND control = GetDlgItem(dialog, id);
    std::vector<std::string> items;
    LRESULT count = SendMessage(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256];
        SendMessage(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                    win16::PointerToParam(text));
        items.push_back(text);
    }
    return items;
}

// Compares exactly, case included, and gives the first match, or -1 if there is none.
inline int IndexOf(const std::vector<std::string>& items, const std::string& item) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == item) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Identifiable song files: the header is all that identification reads.
inline fixtures::Bytes ComposerSong() {
    return fixtures::OwnHeader("CMPS", 1, 0);
}
inline fixtures::Bytes TapedeckSong() {
    return fixtures::OwnHeader("TPDK", 1, 0);
}
inline fixtures::Bytes MidiSong() {
    return fixtures::MidiFile(0, 120, {});
}
// A wave file's header: a real format, but none of the song kinds.
inline fixtures::Bytes NotASongFile() {
    return fixtures::Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0};
}
