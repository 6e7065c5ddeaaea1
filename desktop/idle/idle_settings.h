// The three settings that say when the screen saver starts (scrnsave/idle_keys.h), as the idle
// timer reads them from the Windows directory of the root.
#pragma once

#include "scrnsave/idle_keys.h"

#include <string>
#include <vector>

namespace win16 {

struct IdleSettings {
    bool active = DefaultScreenSaveActive;
    int timeoutSeconds = DefaultScreenSaveTimeOut;
    std::string saver = DefaultScreenSaver; // a DOS path, started with " /s"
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
