// The backend for windows that other programs made. A saver framework (XScreenSaver,
// xsecurelock) makes a window per monitor and hands it to the saver; the saver window shows in
// it in place of a native window. The backend paints it with the window's class brush on every
// exposure, follows its size with WM_SIZE, and ends the window when its maker destroys it. It
// never selects the window's input, which stays with the framework, and it restores the event
// mask it found when it lets go. It speaks Xlib alone on a connection of its own: FLTK makes a
// hidden window on every display it opens, and a saver in a framework's window has no window
// of its own at all.
#include "user/backend.h"
#include "user/window/watched_inputs.h"
#include "user/window/window_table.h"
#include "user/x11_pixel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <memory>

namespace win16 {
namespace {

struct HostedWindow {
    Window xid = 0;
    long previousMask = 0;
    GC gc = nullptr;
    bool gone = false; // its maker destroyed it: no more requests on it
};

// The pixel of a colour on a true-colour visual, from its channel masks; black elsewhere.
unsigned long PixelOf(const Visual* visual, uint32_t rgb) {
    if (!IsTrueColor(visual)) {
        return 0;
    }
    return TrueColorPixel(*visual, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

class Hosted final : public Backend {
  public:
    explicit Hosted(Display* display) : display_(display) {}
    ~Hosted() override { XCloseDisplay(display_); }

    BackendKind Kind() const override { return BackendKind::Hosted; }

    void WindowShown(HWND window) override {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr || record->hostWindow == 0 || hosted_.count(window) != 0) {
            return; // a window without a host window has nowhere to show here
        }
        HostedWindow host;
        host.xid = static_cast<Window>(record->hostWindow);
        XWindowAttributes attributes{};
        if (!QueryAttributes(host.xid, &attributes)) {
            PostMessage(window, WM_CLOSE, 0, 0); // gone before we could show in it
            return;
        }
        host.previousMask = attributes.your_event_mask;
        XSelectInput(display_, host.xid, host.previousMask | ExposureMask | StructureNotifyMask);
        host.gc = XCreateGC(display_, host.xid, 0, nullptr);
        uint32_t rgb = 0; // as for native windows: black unless the class brush says otherwise
        StockBrushColour(record->windowClass.background, &rgb);
        XSetForeground(display_, host.gc, PixelOf(attributes.visual, rgb));
        hosted_[window] = host;
        Resized(window, attributes.width, attributes.height);
        Paint(window, nullptr);
    }

    void WindowHidden(HWND window) override { Release(window); }
    void WindowDestroyed(HWND window) override { Release(window); }
    void WindowInvalidated(HWND window) override { Paint(window, nullptr); }
    void FocusChanged(HWND) override {}
    void CursorCountChanged(int) override {} // the framework's cursor is the framework's

    void Wait(uint64_t timeoutMicroseconds) override {
        HandleEvents();
        if (PollWatchedInputs(timeoutMicroseconds, ConnectionNumber(display_))) {
            HandleEvents();
        }
    }

    // The whole X screen, every monitor of it.
    int ScreenWidth() override { return DisplayWidth(display_, DefaultScreen(display_)); }
    int ScreenHeight() override { return DisplayHeight(display_, DefaultScreen(display_)); }

    POINT CursorPosition() override {
        Window root = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX,
                      &windowY, &mask);
        return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }

    void SetCursorPosition(POINT) override {} // the pointer is the framework's

    HostWindowId RootWindowId() override { return DefaultRootWindow(display_); }

    std::optional<PixelSize> HostWindowSize(HostWindowId window) override {
        XWindowAttributes attributes{};
        if (!QueryAttributes(static_cast<Window>(window), &attributes)) {
            return std::nullopt;
        }
        return PixelSize{attributes.width, attributes.height};
    }

  private:
    // XGetWindowAttributes on a window that may not exist: false then, with no error report.
    bool QueryAttributes(Window window, XWindowAttributes* attributes) {
        XSync(display_, False);
        XErrorHandler previous = XSetErrorHandler(IgnoreError);
        Status status = XGetWindowAttributes(display_, window, attributes);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return status != 0;
    }

    // The framework may destroy its window at any moment; a request on it that then fails is
    // no fault of ours, and Xlib's default handler would end the process for it.
    static int IgnoreError(Display*, XErrorEvent*) { return 0; }

    void Release(HWND window) {
        auto found = hosted_.find(window);
        if (found == hosted_.end()) {
            return;
        }
        HostedWindow& host = found->second;
        if (!host.gone) {
            XSelectInput(display_, host.xid, host.previousMask);
        }
        XFreeGC(display_, host.gc);
        XFlush(display_);
        hosted_.erase(found);
    }

    void Paint(HWND window, const XExposeEvent* area) {
        auto found = hosted_.find(window);
        WindowRecord* record = FindWindowRecord(window);
        if (found == hosted_.end() || found->second.gone || record == nullptr) {
            return;
        }
        const HostedWindow& host = found->second;
        if (area != nullptr) {
            XFillRectangle(display_, host.xid, host.gc, area->x, area->y,
                           static_cast<unsigned>(area->width), static_cast<unsigned>(area->height));
        } else {
            XFillRectangle(display_, host.xid, host.gc, 0, 0, static_cast<unsigned>(record->width),
                           static_cast<unsigned>(record->height));
        }
        XFlush(display_);
    }

    // The host window's size is the window's size; the program hears of a change as Windows
    // tells one, with WM_SIZE.
    static void Resized(HWND window, int width, int height) {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr || (record->width == width && record->height == height)) {
            return;
        }
        record->width = static_cast<int16_t>(width);
        record->height = static_cast<int16_t>(height);
        PostMessage(window, WM_SIZE, 0,
                    MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    }

    void HandleEvents() {
        while (XPending(display_) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            for (auto& [window, host] : hosted_) {
                if (host.xid != event.xany.window) {
                    continue;
                }
                switch (event.type) {
                case Expose:
                    Paint(window, &event.xexpose);
                    break;
                case ConfigureNotify:
                    Resized(window, event.xconfigure.width, event.xconfigure.height);
                    Paint(window, nullptr);
                    break;
                case DestroyNotify:
                    // Its maker took the window away without ending us: we end, as a saver
                    // whose window is closed.
                    host.gone = true;
                    PostMessage(window, WM_CLOSE, 0, 0);
                    break;
                default:
                    break;
                }
                break;
            }
        }
    }

    Display* display_;
    std::map<HWND, HostedWindow> hosted_;
};

} // namespace

Backend* HostedBackend() {
    static std::unique_ptr<Hosted> backend;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (Display* display = XOpenDisplay(nullptr)) {
            // A request on a window its maker has just destroyed must not end the saver.
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            backend = std::make_unique<Hosted>(display);
        }
    }
    return backend.get();
}

} // namespace win16
