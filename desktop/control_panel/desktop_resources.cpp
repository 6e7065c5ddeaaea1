// kadenzo-desktop's resources: the Desktop dialog's template (in dialog units, its controls in
// tab order) and the program's name.
#include "control_panel/desktop_dialog.h"

#include <iterator>

namespace {

using namespace desktop_ids;

constexpr DWORD Child = 0x50000000;       // WS_CHILD | WS_VISIBLE
constexpr DWORD Tab = Child | 0x00010000; // and WS_TABSTOP

const DialogItemTemplate DesktopItems[] = {
    {-1, "BUTTON", "Screen Saver", 6, 6, 206, 46, Child | 0x0007}, // BS_GROUPBOX
    {-1, "STATIC", "Name:", 14, 19, 30, 10, Child},
    {NameCombo, "COMBOBOX", "", 46, 17, 94, 80, Tab | 0x00200103}, // sorted drop-down list
    {TestButton, "BUTTON", "&Test", 144, 16, 30, 14, Tab},
    {SetupButton, "BUTTON", "Set&up...", 176, 16, 32, 14, Tab},
    {-1, "STATIC", "Delay:", 14, 36, 30, 10, Child},
    {DelayEdit, "EDIT", "", 46, 34, 22, 12, Tab | 0x00800080}, // bordered, scrolls sideways
    {-1, "STATIC", "Minutes", 72, 36, 40, 10, Child},
    {IdleTimerStatus, "STATIC", "", 8, 60, 166, 10, Child},
    {IdleTimerButton, "BUTTON", "&Start", 176, 57, 36, 14, Tab},
    {IDOK, "BUTTON", "OK", 100, 78, 52, 14, Tab | 0x0001}, // the default button
    {IDCANCEL, "BUTTON", "Cancel", 160, 78, 52, 14, Tab},
};

const DialogTemplate DesktopTemplate = {
    DesktopDialog,          "Desktop", "Helv", 8, 40, 40, 218, 100, 0x90C800C0, DesktopItems,
    std::size(DesktopItems)};

const DialogTemplate* const DesktopDialogs[] = {&DesktopTemplate};
const StringResource DesktopStrings[] = {{1, "Desktop"}};

} // namespace

const ModuleResources DesktopResources = {DesktopDialogs, std::size(DesktopDialogs),
                                          DesktopStrings, std::size(DesktopStrings),
                                          nullptr,        0,
                                          "Desktop"};
