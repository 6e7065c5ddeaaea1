// The three settings that say when the screen saver starts, as Windows 3.1 kept them:
// ScreenSaveActive and ScreenSaveTimeOut in [windows] of WIN.INI, SCRNSAVE.EXE in [boot] of
// SYSTEM.INI, both in the Windows directory of the root.
#pragma once

#include <string>
#include <vector>

namespace win16 {

struct IdleSettings {
    bool active = true;
    int timeoutSeconds = 600;
    std::string saver = "C:\\WINDOWS\\KADENZO.SCR"; // a DOS path, started with " /s"
    // What was wrong with the keys as written, one sentence each; the default stands in for a
    // key that is wrong.
    std::vector<std::string> defects;

    bool operator==(const IdleSettings&) const = default;
};

// The X server counts its screen-saver time in a signed 16-bit number of seconds.
constexpr int LongestTimeoutSeconds = 32767;

// Reads the keys through the layer's profile calls, so every read sees the files as they are now.
IdleSettings ReadIdleSettings();

} // namespace win16
