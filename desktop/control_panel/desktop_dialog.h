// The Control Panel's Desktop settings for the screen saver, as Windows 3.1 kept them: the
// "Screen Saver" group with the saver's Name (the screen savers of the Windows directory, and
// "(None)"), its Delay in minutes, Test (the saver with /s) and Setup (with /c). OK writes
// ScreenSaveActive and ScreenSaveTimeOut of WIN.INI and SCRNSAVE.EXE of SYSTEM.INI, which the
// idle timer takes at once; a delay that is no number of minutes from 1 to 99 writes nothing.
#pragma once

#include "user/resources.h"
#include "user/user.h"

#include <optional>
#include <string>
#include <vector>

namespace desktop_ids {
constexpr UINT DesktopDialog = 42; // the dialog template
constexpr int NameCombo = 301;
constexpr int TestButton = 302;
constexpr int SetupButton = 303;
constexpr int DelayEdit = 304;
constexpr int IdleTimerStatus = 305; // whether the idle timer runs and starts with the session
constexpr int IdleTimerButton = 306; // starts it with the session and now, or stops it
} // namespace desktop_ids

// The dialog's template, its name string and the program's resources, for kadenzo-desktop.
extern const ModuleResources DesktopResources;

extern "C" BOOL DESKTOPDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace win16 {

constexpr const char* NoScreenSaver = "(None)";
constexpr int LongestDelayMinutes = 99; // the two digits the Desktop's Delay field had room for
constexpr const char* BadDelayText = "The screen saver delay must be from 1 to 99 minutes.";
constexpr const char* DesktopCaption = "Desktop";

// "10" -> 10; nullopt for anything but a whole number of minutes from 1 to 99 (blanks around it
// allowed): "0", "abc", "100", "", "1.5", "-3".
std::optional<int> ParseDelayMinutes(const char* text);

struct ListedSaver {
    std::string name;       // the description after the colon, "Kadenzo Screen Saver"
    std::string dosPath;    // "C:\WINDOWS\KADENZO.SCR", the file's name as it stands
    bool companion = false; // shown in our saver's window, and with no setup of its own here
};
// The *.SCR files of the Windows directory that carry a description and can be the desktop's
// saver (desktop_saver.h), by file name.
std::vector<ListedSaver> ListScreenSavers();

// The display name of a screen-saver file: the module description's text after its colon; empty
// for a file that has none (not an NE file, a table out of the file, no colon).
std::string SaverDisplayName(const std::string& hostPath);

} // namespace win16
