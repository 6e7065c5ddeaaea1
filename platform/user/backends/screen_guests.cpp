#include "user/backends/screen_guests.h"

#include <X11/extensions/XRes.h>

#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace win16 {
namespace {

// The process of the client that made `window`, or 0 where the server cannot say (a remote
// client, or no X-Resource extension).
pid_t ClientProcess(Display* display, Window window) {
    int event = 0, error = 0;
    if (!XResQueryExtension(display, &event, &error)) {
        return 0;
    }
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    pid_t pid = 0;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count && pid == 0; ++i) {
            pid = XResGetClientPid(&values[i]);
        }
        XResClientIdsDestroy(count, values);
    }
    return pid > 0 ? pid : 0;
}

pid_t ParentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses, so the fields are
    // counted from the last ')'.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::size_t ppidAt = text.find_first_of("0123456789", text.find(' ', close + 2));
    return ppidAt == std::string::npos ? 0 : static_cast<pid_t>(std::stol(text.substr(ppidAt)));
}

// A process that this one started, or one that they started in turn.
bool StartedHere(pid_t pid) {
    const pid_t self = ::getpid();
    constexpr int DeepestLine = 64; // far more generations than any companion has
    for (int i = 0; i < DeepestLine && pid > 1; ++i) {
        pid = ParentOf(pid);
        if (pid == self) {
            return true;
        }
    }
    return false;
}

} // namespace

void ScreenGuests::Watch(Display* display, Window screen, std::function<void(int, int)> resized) {
    display_ = display;
    screen_ = screen;
    resized_ = std::move(resized);
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, root, &attributes) != 0) {
        width_ = attributes.width;
        height_ = attributes.height;
        XSelectInput(display, root,
                     attributes.your_event_mask | StructureNotifyMask | SubstructureNotifyMask);
    }
    // A window manager may take a guest out of the screen into a frame of its own; that is seen
    // only from the guest's parent of the moment.
    if (XGetWindowAttributes(display, screen, &attributes) != 0) {
        XSelectInput(display, screen, attributes.your_event_mask | SubstructureNotifyMask);
    }
}

void ScreenGuests::Stop() {
    screen_ = 0;
    guests_.clear();
}

bool ScreenGuests::Ours(Window window) const {
    return window != screen_ && guests_.count(window) == 0 &&
           StartedHere(ClientProcess(display_, window));
}

void ScreenGuests::TakeIn(Window window, bool mapped) {
    guests_.insert(window);
    // Its own size changes are seen too: a window manager letting go of it gives it back the
    // size it asked for.
    XSelectInput(display_, window, StructureNotifyMask);
    XReparentWindow(display_, window, screen_, 0, 0);
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width_),
                      static_cast<unsigned>(height_));
    if (mapped) {
        XMapRaised(display_, window);
    }
    XFlush(display_);
}

void ScreenGuests::Handle(const XEvent& event) {
    if (screen_ == 0 || display_ == nullptr) {
        return;
    }
    Window root = DefaultRootWindow(display_);
    switch (event.type) {
    case ConfigureNotify:
        if (guests_.count(event.xconfigure.window) != 0 &&
            (event.xconfigure.x != 0 || event.xconfigure.y != 0 ||
             event.xconfigure.width != width_ || event.xconfigure.height != height_)) {
            XMoveResizeWindow(display_, event.xconfigure.window, 0, 0,
                              static_cast<unsigned>(width_), static_cast<unsigned>(height_));
            XFlush(display_);
            break;
        }
        if (event.xconfigure.window == root &&
            (event.xconfigure.width != width_ || event.xconfigure.height != height_)) {
            width_ = event.xconfigure.width;
            height_ = event.xconfigure.height;
            if (resized_) {
                resized_(width_, height_);
            }
            for (Window guest : guests_) {
                XMoveResizeWindow(display_, guest, 0, 0, static_cast<unsigned>(width_),
                                  static_cast<unsigned>(height_));
            }
            XFlush(display_);
        }
        break;
    case CreateNotify:
        // A new top-level window: taken in before it is shown, so no window manager frames it.
        if (event.xcreatewindow.parent == root && !event.xcreatewindow.override_redirect &&
            Ours(event.xcreatewindow.window)) {
            TakeIn(event.xcreatewindow.window, false);
        }
        break;
    case ReparentNotify:
        // A window manager framed one before it could be taken in, or gave a guest back to the
        // root when it let go of it: it is taken in again. A window of ours that a window manager
        // frames later is taken from its frame.
        if (event.xreparent.parent == screen_) {
            break;
        }
        if (guests_.count(event.xreparent.window) != 0 ||
            (event.xreparent.parent != root && Ours(event.xreparent.window))) {
            TakeIn(event.xreparent.window, true);
        }
        break;
    case UnmapNotify:
        // A window manager that lets go of a window it had framed takes it off the screen, and
        // the program itself does not know: it is shown again.
        if (guests_.count(event.xunmap.window) != 0 && event.xunmap.event == event.xunmap.window) {
            XMapWindow(display_, event.xunmap.window);
            XFlush(display_);
        }
        break;
    case DestroyNotify:
        guests_.erase(event.xdestroywindow.window);
        break;
    default:
        break;
    }
}

} // namespace win16
