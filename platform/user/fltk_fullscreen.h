// Full screen over every monitor of the X screen, for an FLTK window. Header-only, so that the
// companion, which does not link the layer, covers the screen the same way the saver window does.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

namespace win16 {

// The window manager is asked to stretch the window over the topmost, bottommost, leftmost and
// rightmost monitors of the layout, and without a window manager FLTK places it over the same
// box itself.
inline void CoverEveryMonitor(Fl_Window& window) {
    int top = 0, bottom = 0, left = 0, right = 0;
    int topY = 0, bottomY = 0, leftX = 0, rightX = 0;
    for (int screen = 0; screen < Fl::screen_count(); ++screen) {
        int x = 0, y = 0, w = 0, h = 0;
        Fl::screen_xywh(x, y, w, h, screen);
        if (screen == 0 || y < topY) {
            top = screen, topY = y;
        }
        if (screen == 0 || y + h > bottomY) {
            bottom = screen, bottomY = y + h;
        }
        if (screen == 0 || x < leftX) {
            left = screen, leftX = x;
        }
        if (screen == 0 || x + w > rightX) {
            right = screen, rightX = x + w;
        }
    }
    window.fullscreen_screens(top, bottom, left, right);
    window.fullscreen();
}

} // namespace win16
