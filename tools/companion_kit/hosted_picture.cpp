/*
 * Shows a picture in a window that another program owns. RunInHostWindow opens a connection, has
 * the picture made, attaches it and loops: it asks the pace whether to draw, calls Frame, sleeps
 * until the next frame is due or the X connection has something to read, and calls HandleEvents.
 * HandleEvents keeps the size, gone_ and wholeWanted_ current, and Frame goes by them, drawing
 * through a pixmap or straight in the window. Attach must succeed first, since it fetches the
 * size, depth and visual and makes gc_.
 */
#include "hosted_picture.h"

#include "frame_pace.h"

#include "log/problem_log.h"
#include "user/x11_pixel.h"
#include "window_monitors.h"

#include <poll.h>
#include <time.h>

#include <cstdint>

namespace companion {

namespace {

constexpr int64_t NanosPerSecond = 1'000'000'000;

int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * NanosPerSecond + now.tv_nsec;
}

} // namespace

// Needs the display still open. A gc_ that is set shows that Attach got past saving previousMask_,
// so there is a mask to restore; a destroyed window has none to set.
HostedPicture::~HostedPicture() {
    if (pixmap_ != 0) {
        XFreePixmap(display_, pixmap_);
    }
    if (gc_ != nullptr) {
        XFreeGC(display_, gc_);
        if (!gone_) {
            XSelectInput(display_, window_, previousMask_);
        }
    }
    XFlush(display_);
}

bool HostedPicture::Attach() {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
        return false;
    }
    width_ = attributes.width;
    height_ = attributes.height;
    depth_ = attributes.depth;
    visual_ = attributes.visual;
    previousMask_ = attributes.your_event_mask;
    // XSelectInput replaces this client's whole mask, so the bits found are kept in the new one.
    XSelectInput(display_, window_, previousMask_ | StructureNotifyMask | ExposureMask);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    Layout(WindowMonitorAreas(display_, window_, width_, height_));
    return true;
}

void HostedPicture::HandleEvents() {
    while (XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.xany.window != window_) {
            continue;
        }
        if (event.type == ConfigureNotify) {
            // A mere move does not ask for a full redraw, and a request that no frame has served
            // yet is kept.
            wholeWanted_ = wholeWanted_ || event.xconfigure.width != width_ ||
                           event.xconfigure.height != height_;
            width_ = event.xconfigure.width;
            height_ = event.xconfigure.height;
            // Done for moves as well, since the window may then cover other monitors.
            Layout(WindowMonitorAreas(display_, window_, width_, height_));
        } else if (event.type == Expose) {
            wholeWanted_ = true;
        } else if (event.type == DestroyNotify) {
            gone_ = true;
        }
    }
}

void HostedPicture::Frame() {
    // X refuses a pixmap with a zero side, so an empty window gets no frame.
    if (gone_ || width_ <= 0 || height_ <= 0) {
        return;
    }
    if (DrawsInPlace()) {
        if (wholeWanted_) {
            XSetForeground(display_, gc_, Pixel(0, 0, 0));
            XFillRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(width_),
                           static_cast<unsigned>(height_));
        }
        DrawInPlace(window_, wholeWanted_);
        wholeWanted_ = false;
        XFlush(display_);
        Copied();
        return;
    }
    // The pixmap is kept from frame to frame and replaced only when the size differs. It takes the
    // window's depth because XCopyArea demands equal depths. A new one holds undefined pixels, so
    // Draw has to cover all of it.
    if (pixmap_ == 0 || pixmapWidth_ != width_ || pixmapHeight_ != height_) {
        if (pixmap_ != 0) {
            XFreePixmap(display_, pixmap_);
        }
        pixmap_ = XCreatePixmap(display_, window_, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_), static_cast<unsigned>(depth_));
        pixmapWidth_ = width_;
        pixmapHeight_ = height_;
    }
    Draw(pixmap_);
    XCopyArea(display_, pixmap_, window_, gc_, 0, 0, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_), 0, 0);
    XFlush(display_);
    Copied();
}

// Without a true-colour visual only 0, 0, 0 gives black; even 1, 0, 0 gives white.
unsigned long HostedPicture::Pixel(unsigned red, unsigned green, unsigned blue) const {
    if (!win16::IsTrueColor(visual_)) {
        return red + green + blue == 0 ? BlackPixel(display_, DefaultScreen(display_))
                                       : WhitePixel(display_, DefaultScreen(display_));
    }
    return win16::TrueColorPixel(*visual_, red, green, blue);
}

int RunInHostWindow(win16::HostWindowId id, double frameSeconds, const MakeHostedPicture& make) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        NoDisplay("XOpenDisplay failed");
    }
    // The framework may destroy its window at any moment; a request on it that then fails must
    // not end us the way Xlib's default handler would.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetIOErrorHandler([](Display*) -> int { DisplayGone(); });
    int status = 0;
    {
        // The picture lives in this inner block so that its destructor, which makes X requests,
        // runs before XCloseDisplay.
        std::unique_ptr<HostedPicture> picture = make(display, static_cast<Window>(id));
        if (!picture->Attach()) {
            kadenzo::SayProblem("%s: there is no window 0x%lx on the display\n", ProgramName(), id);
            status = 1;
        } else {
            FramePace pace(frameSeconds);
            int64_t next = MonotonicNanos();
            while (!StopWanted() && !picture->Gone()) {
                // While the monitor is off nothing is drawn; it is asked again after a while.
                if (pace.ShouldDraw(display)) {
                    picture->Frame();
                    // The due time moves on from the last due time, not from now, so drawing time
                    // does not stretch the interval: at 0.04 s a frame, 10 ms of drawing leaves a
                    // wait of 30 ms.
                    next += static_cast<int64_t>(pace.FrameSeconds() * NanosPerSecond);
                } else {
                    next += static_cast<int64_t>(FramePace::DarkCheckSeconds * NanosPerSecond);
                }
                const int64_t now = MonotonicNanos();
                if (next < now) {
                    next = now; // a frame that came late is not caught up with a burst
                }
                pollfd connection{ConnectionNumber(display), POLLIN, 0};
                timespec wait{0, static_cast<long>(next - now)};
                // An X event or a handled signal ends the wait early, so a resize, the window's
                // end or a stop is noticed without sleeping out the interval.
                ppoll(&connection, 1, &wait, nullptr);
                picture->HandleEvents();
            }
        }
    }
    XCloseDisplay(display);
    return status;
}

} // namespace companion
