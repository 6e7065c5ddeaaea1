// The one layer that puts a notes::Picture on an X drawable: boxes with Xlib (runs of one colour
// in one request), words with Xft in a scalable face, so they stay crisp at any DPI. Both of
// Kadenzo Notes' X outputs (its own FLTK window and a saver framework's window) draw with it.
#pragma once

#include "picture.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <map>
#include <vector>

namespace notes {

class XPainter {
  public:
    XPainter(Display* display, Visual* visual, Colormap colormap);
    ~XPainter();
    XPainter(const XPainter&) = delete;
    XPainter& operator=(const XPainter&) = delete;

    // The scale the display's Xft.dpi asks for (screen_scale.h).
    double Scale() const;
    // Black, then the picture, on width x height of `drawable`.
    void Draw(Drawable drawable, GC gc, const Picture& picture, int width, int height);

  private:
    XftFont* Font(int pixels);
    unsigned long Pixel(Rgb colour) const;

    Display* display_;
    Visual* visual_;
    Colormap colormap_;
    XftDraw* draw_ = nullptr;
    Drawable drawable_ = 0;
    std::map<int, XftFont*> fonts_;
    std::vector<XRectangle> run_;
};

} // namespace notes
