// A companion's main(): started as BeginRun says, it draws in the saver's picture feed with a Fed
// picture, in the saver framework's window with a Hosted picture, or else in an Own window over
// every monitor (a CompanionWindow made with its x, y, width and height).
#pragma once

#include "companion_program.h"
#include "companion_window.h"
#include "fed_picture.h"
#include "hosted_picture.h"

#include <FL/x.H>

#include <memory>

namespace companion {

template <class Own, class Hosted, class Fed>
int RunCompanion(int argc, char** argv, const Names& names, double frameSeconds) {
    Start start = BeginRun(argc, argv, names);
    if (start.status) {
        return *start.status;
    }
    if (start.pictureFeed) {
        return RunInPictureFeed(*start.pictureFeed, frameSeconds,
                                [] { return std::make_unique<Fed>(); });
    }
    if (start.host) {
        return RunInHostWindow(*start.host, frameSeconds, [](Display* display, Window window) {
            return std::make_unique<Hosted>(display, window);
        });
    }
    OpenFltkDisplay();
    Own window(0, 0, DisplayWidth(fl_display, fl_screen), DisplayHeight(fl_display, fl_screen));
    return RunFullScreen(window, names);
}

} // namespace companion
