// The desktop's saver, as Test and the idle timer start it: a saver file that blanks the screen
// itself is started with /s; a companion (an installed hack, our star field or notes), which
// only draws in a window it is given, is started inside our own saver's window with no music:
// the saver file that runs kadenzo-saver is started with /s and told which companion to show.
#pragma once

#include "win16types.h"

#include <optional>
#include <string>

namespace win16 {

enum class DesktopRole {
    Saver,     // started as it is, with /s
    Companion, // shown in our saver's window
    Unusable,  // cannot be the desktop's saver here: not offered
};
// dosPath names a saver file; ourSaver is the saver file that runs kadenzo-saver, if any.
DesktopRole DesktopRoleOf(const std::string& dosPath, const std::optional<std::string>& ourSaver);

// The first saver file of the Windows directory that runs kadenzo-saver itself.
std::optional<std::string> OurSaverFile();

// Starts dosPath as the desktop's saver; WinExec's result (32 or more for a started program).
UINT StartDesktopSaver(const std::string& dosPath);

} // namespace win16
