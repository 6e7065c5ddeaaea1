// The Desktop dialog's procedure: fills the Name list and the Delay from the settings as they
// stand, starts the chosen saver for Test and Setup, and writes the three keys on OK.
#include "control_panel/desktop_dialog.h"
#include "control_panel/idle_timer_start.h"
#include "desktop_saver.h"
#include "idle/idle_settings.h"
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "scrnsave/idle_keys.h"
#include "user/far_pointer.h"

#include <cctype>
#include <string>

using namespace desktop_ids;

namespace win16 {

std::optional<int> ParseDelayMinutes(const char* text) {
    std::string value = text;
    std::size_t first = value.find_first_not_of(" \t");
    std::size_t last = value.find_last_not_of(" \t");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    value = value.substr(first, last - first + 1);
    if (value.size() > 3) {
        return std::nullopt; // more digits than any delay in range, even with a leading zero
    }
    int minutes = 0;
    for (char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        minutes = minutes * 10 + (c - '0');
    }
    if (minutes < 1 || minutes > LongestDelayMinutes) {
        return std::nullopt;
    }
    return minutes;
}

} // namespace win16

namespace {

using win16::ListedSaver;

// What the Name list shows, in the order the files were listed; rebuilt by every WM_INITDIALOG.
std::vector<ListedSaver> Listed;

// The chosen saver, or nullptr for "(None)".
const ListedSaver* ChosenEntry(HWND dialog) {
    HWND combo = GetDlgItem(dialog, NameCombo);
    LRESULT selection = SendMessage(combo, CB_GETCURSEL, 0, 0);
    if (selection == CB_ERR) {
        return nullptr;
    }
    char chosen[256] = "";
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(selection), win16::PointerToParam(chosen));
    for (const ListedSaver& saver : Listed) {
        if (saver.name == chosen) {
            return &saver;
        }
    }
    return nullptr;
}

// The chosen saver's DOS path, or nullopt for "(None)".
std::optional<std::string> ChosenSaver(HWND dialog) {
    const ListedSaver* chosen = ChosenEntry(dialog);
    return chosen != nullptr ? std::optional<std::string>(chosen->dosPath) : std::nullopt;
}

constexpr WORD ComboSelectionChanged = 1; // CBN_SELCHANGE

LRESULT FindItem(HWND combo, const std::string& text) {
    LRESULT count = SendMessage(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char item[256] = "";
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), win16::PointerToParam(item));
        if (text == item) {
            return i;
        }
    }
    return 0;
}

// A companion has no setup of its own to open here: a hack would take /c for nothing and draw
// on the desktop, and our companions are set up in the saver's own setup.
void EnableSaverButtons(HWND dialog) {
    const ListedSaver* chosen = ChosenEntry(dialog);
    EnableWindow(GetDlgItem(dialog, TestButton), chosen != nullptr ? TRUE : FALSE);
    EnableWindow(GetDlgItem(dialog, SetupButton),
                 chosen != nullptr && !chosen->companion ? TRUE : FALSE);
}

// The idle timer's line and its button: Stop while it runs or starts with the session, else
// Start.
void ShowIdleTimer(HWND dialog) {
    win16::IdleTimerState state = win16::IdleTimerNow();
    SetDlgItemText(dialog, IdleTimerStatus, win16::IdleTimerText(state).c_str());
    SetDlgItemText(dialog, IdleTimerButton,
                   state.running || state.withSession ? "Sto&p" : "&Start");
}

void ToggleIdleTimer(HWND dialog) {
    win16::IdleTimerState state = win16::IdleTimerNow();
    std::string why;
    bool done = state.running || state.withSession ? win16::StopIdleTimer(&why)
                                                   : win16::StartIdleTimer(&why);
    if (!done) {
        MessageBox(dialog, ("The idle timer cannot be changed: " + why + ".").c_str(),
                   win16::DesktopCaption, MB_OK | MB_ICONEXCLAMATION);
    }
    ShowIdleTimer(dialog);
}

BOOL InitDialog(HWND dialog) {
    win16::IdleSettings settings = win16::ReadIdleSettings();
    Listed = win16::ListScreenSavers();
    HWND combo = GetDlgItem(dialog, NameCombo);
    SendMessage(combo, CB_ADDSTRING, 0, win16::PointerToParam(win16::NoScreenSaver));
    std::vector<std::string> shown;
    for (const ListedSaver& saver : Listed) {
        // Two files of one name: the first listed is the one that name stands for.
        bool twice = false;
        for (const std::string& name : shown) {
            twice = twice || name == saver.name;
        }
        if (twice) {
            continue;
        }
        shown.push_back(saver.name);
        SendMessage(combo, CB_ADDSTRING, 0, win16::PointerToParam(saver.name.c_str()));
    }
    // A sorted list moves what was added before, so the choice is found again by its text.
    std::string chosenName = win16::NoScreenSaver;
    for (const ListedSaver& saver : Listed) {
        if (settings.active && lstrcmpi(saver.dosPath.c_str(), settings.saver.c_str()) == 0) {
            chosenName = saver.name;
            break;
        }
    }
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(FindItem(combo, chosenName)), 0);
    // The delay is kept in seconds; the dialog shows whole minutes, rounded up.
    int minutes = (settings.timeoutSeconds + 59) / 60;
    SetDlgItemText(dialog, DelayEdit, std::to_string(minutes).c_str());
    EnableSaverButtons(dialog);
    ShowIdleTimer(dialog);
    return TRUE;
}

// Test starts the saver as the idle timer does; Setup starts it with /c.
void StartChosen(HWND dialog, const char* arguments) {
    std::optional<std::string> saver = ChosenSaver(dialog);
    if (!saver) {
        return;
    }
    std::string command = *saver + " " + arguments;
    UINT started = std::string(arguments) == "/s" ? win16::StartDesktopSaver(*saver)
                                                  : WinExec(command.c_str(), SW_SHOWNORMAL);
    if (started < 32) {
        std::string text = "Cannot start " + *saver + ".";
        MessageBox(dialog, text.c_str(), win16::DesktopCaption, MB_OK | MB_ICONEXCLAMATION);
    }
}

// Checks everything first, so a bad delay writes nothing at all.
BOOL Ok(HWND dialog) {
    char delay[32] = "";
    GetDlgItemText(dialog, DelayEdit, delay, sizeof delay);
    std::optional<int> minutes = win16::ParseDelayMinutes(delay);
    if (!minutes) {
        MessageBox(dialog, win16::BadDelayText, win16::DesktopCaption, MB_OK | MB_ICONEXCLAMATION);
        SetFocus(GetDlgItem(dialog, DelayEdit));
        return TRUE;
    }
    std::optional<std::string> saver = ChosenSaver(dialog);
    win16::ClearProfileWriteFailure();
    auto write = [](const win16::IdleKey& key, const std::string& value) {
        return WritePrivateProfileString(key.section, key.name, value.c_str(), key.file) != FALSE;
    };
    bool written = write(win16::ScreenSaveActiveKey, saver ? "1" : "0") &&
                   write(win16::ScreenSaveTimeOutKey, std::to_string(*minutes * 60));
    // "(None)" leaves the saver named as it was: choosing it again later is one step.
    if (written && saver) {
        written = write(win16::ScreenSaverKey, *saver);
    }
    if (!written) {
        std::string text = "The settings could not be saved: " + win16::ProfileWriteFailure() + ".";
        MessageBox(dialog, text.c_str(), win16::DesktopCaption, MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
    }
    EndDialog(dialog, TRUE);
    return TRUE;
}

} // namespace

extern "C" BOOL DESKTOPDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return InitDialog(dialog);
    case WM_COMMAND:
        switch (wParam) {
        case NameCombo:
            if (HIWORD(static_cast<DWORD>(lParam)) == ComboSelectionChanged) {
                EnableSaverButtons(dialog);
            }
            return TRUE;
        case TestButton:
            StartChosen(dialog, "/s");
            return TRUE;
        case SetupButton:
            StartChosen(dialog, "/c");
            return TRUE;
        case IdleTimerButton:
            ToggleIdleTimer(dialog);
            return TRUE;
        case IDOK:
            return Ok(dialog);
        case IDCANCEL:
            EndDialog(dialog, FALSE);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
