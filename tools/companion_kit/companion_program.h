// What both companions (the star field and Kadenzo Notes) do alike as programs: the one -s
// argument, the watch on the saver that started them, the display they draw on and the ways
// they end on it.
#pragma once

#include "user/host_window_id.h"

#include <optional>

namespace companion {

// How a companion is named on the command line and to window managers (WM_NAME, WM_CLASS).
struct Names {
    const char* program;   // kadenzo-companion
    const char* title;     // Kadenzo Starfield
    const char* className; // Kadenzo-companion; the instance is the program name
    const char* usage;     // the --help text
};

struct Start {
    std::optional<int> status;               // end at once with this
    std::optional<win16::HostWindowId> host; // else draw in this window,
    std::optional<int> pictureFeed;          // or in the picture feed on this descriptor (-1:
                                             // named, but none), or else full screen
};

// Reads argv (only -s or /s runs, --help answers), opens the problem log, starts watching the
// saver that started us and looks for a picture feed ($KADENZO_PICTURE_FEED, which needs no
// display), a display and $XSCREENSAVER_WINDOW. Says what is wrong; does not return when there
// is nothing to draw on.
Start BeginRun(int argc, char** argv, const Names& names);

// True once a signal asked us to end or the saver that started us has gone.
bool StopWanted();

// The program's name as BeginRun was given it.
const char* ProgramName();

// Says that the display cannot be opened and ends the program.
[[noreturn]] void NoDisplay(const char* format, ...);

// Ends the program without a word: the display it drew on went away.
[[noreturn]] void DisplayGone();

} // namespace companion
