// The three settings that say when the screen saver starts and which one, as Windows 3.1 kept
// them: ScreenSaveActive and ScreenSaveTimeOut in [windows] of WIN.INI, SCRNSAVE.EXE in [boot] of
// SYSTEM.INI, with the values a new root is given. The idle timer reads them, the Desktop's
// dialog writes them, and the root's preparation sets them where the user has not.
#pragma once

#include <string>

namespace win16 {

struct IdleKey {
    const char* file;
    const char* section;
    const char* name;

    // "WIN.INI [windows] ScreenSaveTimeOut", as a line about the key names it.
    std::string Place() const { return std::string(file) + " [" + section + "] " + name; }
};

inline constexpr IdleKey ScreenSaveActiveKey{"WIN.INI", "windows", "ScreenSaveActive"};
inline constexpr IdleKey ScreenSaveTimeOutKey{"WIN.INI", "windows", "ScreenSaveTimeOut"};
inline constexpr IdleKey ScreenSaverKey{"SYSTEM.INI", "boot", "SCRNSAVE.EXE"};

constexpr bool DefaultScreenSaveActive = true;
constexpr int DefaultScreenSaveTimeOut = 600;                          // seconds
constexpr const char* DefaultScreenSaver = "C:\\WINDOWS\\KADENZO.SCR"; // started with " /s"

} // namespace win16
