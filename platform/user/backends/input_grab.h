// Owning the session's input: an active grab of the keyboard and the pointer on one window, as
// the desktop's lockers and savers hold them, so that every key and every pointer event is
// reported to that window and none reaches another program, whatever window is on top.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>

namespace win16 {

// Grabs both for window, trying again while another program holds them (an open menu, a
// window manager's own short grab) or while the window is not yet viewable (a window manager
// maps it a moment after we ask), for up to limit. False with the reason in *why when they
// cannot be had; a grab taken then is let go again.
bool GrabSessionInput(Display* display, Window window, std::chrono::milliseconds limit,
                      std::string* why);

} // namespace win16
