// A companion's picture in a window that a saver framework made, in Xlib alone on a connection
// of our own: FLTK would make a hidden window of its own on the display, and in a framework's
// window we have none. Each frame is drawn off screen at that window's depth and copied in
// whole, or, for a picture that changes in few places, only those places are drawn in the
// window itself. We listen only to the window's size, its exposure and its end; its input stays
// with the framework, and the event mask we found is restored when we end.
#pragma once

#include "companion_program.h"
#include "monitor_areas.h"

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <vector>

namespace companion {

class HostedPicture {
  public:
    HostedPicture(Display* display, Window window) : display_(display), window_(window) {}
    virtual ~HostedPicture();
    HostedPicture(const HostedPicture&) = delete;
    HostedPicture& operator=(const HostedPicture&) = delete;

    // False when there is no such window.
    bool Attach();
    bool Gone() const { return gone_; }
    void HandleEvents();
    void Frame();

  protected:
    // The monitors the window covers, on attaching and after each change of its size.
    virtual void Layout(const std::vector<Area>& areas) = 0;
    // Draws the frame on the whole of the pixmap, Width() by Height().
    virtual void Draw(Pixmap pixmap) = 0;
    // After the frame has been copied to the window and flushed.
    virtual void Copied() {}
    // A picture that changes in few places from one frame to the next draws just those into the
    // window: copying a whole screen each frame costs the X server far more than the picture.
    virtual bool DrawsInPlace() const { return false; }
    // Draws the next frame's changes in window; when whole, the window was cleared to black
    // (first drawn, resized or uncovered) and everything is drawn.
    virtual void DrawInPlace(Window /*window*/, bool /*whole*/) {}

    // A colour on a true-colour visual, from its channel masks; on any other visual, white on
    // black is all we promise.
    unsigned long Pixel(unsigned red, unsigned green, unsigned blue) const;

    Display* display_;
    Window window_;
    GC gc_ = nullptr;
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    Visual* visual_ = nullptr;
    long previousMask_ = 0;
    Pixmap pixmap_ = 0;
    int width_ = 0, height_ = 0, depth_ = 0;
    int pixmapWidth_ = 0, pixmapHeight_ = 0;
    bool gone_ = false;
    bool wholeWanted_ = true; // in place: the next frame clears the window and draws it all
};

using MakeHostedPicture = std::function<std::unique_ptr<HostedPicture>(Display*, Window)>;

// Draws a frame every frameSeconds in the framework's window until it goes, a signal or the
// saver's end. 1 when there is no such window.
int RunInHostWindow(win16::HostWindowId id, double frameSeconds, const MakeHostedPicture& make);

} // namespace companion
