// The programs a saver starts draw on its screen. Most are handed the saver's window to draw in,
// but an ordinary program (a companion that is any X program) opens top-level windows of its
// own, which the saver's window, kept above all others, would hide. Each top-level window that a
// program started by this process makes (found by its client's process, through the X server's
// X-Resource extension) is taken into the saver's window and sized to it; the input stays with
// the saver's grab. The screen's size is followed too: when the X screen grows or shrinks
// (a monitor plugged in, RandR), the saver's window and its guests take the new size at once.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <set>

namespace win16 {

class ScreenGuests {
  public:
    // From now on the screen is `screen`, a window covering the root of `display`; resized says
    // the root's new size to whoever sizes the screen itself.
    void Watch(Display* display, Window screen, std::function<void(int, int)> resized);
    void Stop();

    // Looks at an event before FLTK does.
    void Handle(const XEvent& event);

  private:
    bool Ours(Window window) const;
    void TakeIn(Window window, bool mapped);

    Display* display_ = nullptr;
    Window screen_ = 0;
    int width_ = 0, height_ = 0;
    std::function<void(int, int)> resized_;
    std::set<Window> guests_;
};

} // namespace win16
