// kadenzo-companion: the companion screen saver that ships with Kadenzo. It flies through a
// field of stars, out of the middle of each monitor, on a window over every monitor until the user
// touches the keyboard or the mouse, or until the program that started it ends. Started with
// $XSCREENSAVER_WINDOW, as the saver starts it (in its own full-screen window, or in a saver
// framework's), it draws in that window instead and leaves the input to the window's owner,
// which ends it.
#include "input_watch.h"
#include "log/problem_log.h"
#include "monitor_sky.h"
#include "user/fltk_fullscreen.h"
#include "user/host_window_id.h"
#include "user/x11_pixel.h"
#include "window_monitors.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <poll.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr double FrameSeconds = 1.0 / 30;
constexpr std::size_t StarCount = 400;

volatile std::sig_atomic_t stopRequested = 0;
pid_t startedBy = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// The names window managers know our window by (documented in the README and the man page).
constexpr const char* WindowTitle = "Kadenzo Starfield";
constexpr const char* ResourceName = "kadenzo-companion"; // WM_CLASS, instance
constexpr const char* ClassName = "Kadenzo-companion";    // WM_CLASS, class

bool StopWanted() {
    // Ends with the saver: a signal, or the parent gone (we were handed to another parent).
    return stopRequested || (startedBy > 1 && getppid() != startedBy);
}

void DrawSky(const companion::MonitorSky& sky, int width, int height) {
    fl_color(FL_BLACK);
    fl_rectf(0, 0, width, height);
    for (const companion::Dot& dot : sky.Project()) {
        fl_color(fl_rgb_color(dot.brightness, dot.brightness,
                              static_cast<uchar>(std::min(255, dot.brightness + 30))));
        fl_rectf(dot.x, dot.y, dot.size, dot.size);
    }
}

class SkyWindow : public Fl_Double_Window {
  public:
    SkyWindow(int x, int y, int w, int h)
        : Fl_Double_Window(x, y, w, h, WindowTitle), sky_(StarCount) {
        sky_.SetAreas({{0, 0, w, h}});
    }

    void Advance(float seconds) {
        sky_.Advance(seconds);
        redraw();
    }

    void resize(int x, int y, int w, int h) override {
        Fl_Double_Window::resize(x, y, w, h);
        layoutStale_ = true;
    }

  protected:
    void draw() override {
        if (layoutStale_ && shown()) {
            sky_.SetAreas(companion::WindowMonitorAreas(fl_display, fl_xid(this), w(), h()));
            layoutStale_ = false;
        }
        DrawSky(sky_, w(), h());
    }

    int handle(int event) override {
        switch (event) {
        case FL_KEYDOWN:
        case FL_SHORTCUT:
            return End(companion::Input::Key);
        case FL_PUSH:
            return End(companion::Input::Button);
        case FL_MOVE:
        case FL_DRAG:
        case FL_ENTER:
            return End(companion::Input::Pointer, Fl::event_x_root(), Fl::event_y_root());
        case FL_FOCUS:
        case FL_UNFOCUS:
            return 1; // the saver takes the focus back when it starts us; that is no input
        default:
            return Fl_Double_Window::handle(event);
        }
    }

  private:
    int End(companion::Input input, int x = 0, int y = 0) {
        if (watch_.Ends(input, x, y)) {
            hide();
        }
        return 1;
    }

    companion::MonitorSky sky_;
    bool layoutStale_ = true;
    companion::InputWatch watch_;
};

void Tick(void* data) {
    auto* window = static_cast<SkyWindow*>(data);
    if (StopWanted()) {
        window->hide();
        return;
    }
    window->Advance(static_cast<float>(FrameSeconds));
    Fl::repeat_timeout(FrameSeconds, Tick, data);
}

[[noreturn]] void NoDisplay(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kadenzo::SayProblem(
        "kadenzo-companion: cannot open the display (%s). It draws on an X display; "
        "set DISPLAY or run it under xvfb-run.\n",
        text);
    std::exit(1);
}

// Once the sky is up, a fatal X I/O error means the display itself went away, as when the X
// server ends with the session or xvfb-run stops its server after the saver has ended. Nothing
// is left to draw on and nothing for the user to do, so the companion ends without a word.
[[noreturn]] void DisplayGone() {
    std::_Exit(0);
}

[[noreturn]] void FatalAfterOpen(const char* format, ...) {
    if (std::strcmp(format, "X I/O error") == 0) {
        DisplayGone();
    }
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kadenzo::SayProblem("kadenzo-companion: %s\n", text);
    std::exit(1);
}

// The sky in a window that a saver framework made, in Xlib alone on a connection of our own:
// FLTK would make a hidden window of its own on the display, and in a framework's window we
// have none. Each frame is drawn off screen at that window's depth and copied in whole. We
// listen only to the window's size and its end; its input stays with the framework, and the
// event mask we found is restored when we end.
class HostedSky {
  public:
    HostedSky(Display* display, Window window)
        : display_(display), window_(window), sky_(StarCount) {}

    ~HostedSky() {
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

    // False when there is no such window.
    bool Attach() {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
            return false;
        }
        width_ = attributes.width;
        height_ = attributes.height;
        sky_.SetAreas(companion::WindowMonitorAreas(display_, window_, width_, height_));
        depth_ = attributes.depth;
        visual_ = attributes.visual;
        previousMask_ = attributes.your_event_mask;
        XSelectInput(display_, window_, previousMask_ | StructureNotifyMask);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        return true;
    }

    bool Gone() const { return gone_; }

    void HandleEvents() {
        while (XPending(display_) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.xany.window != window_) {
                continue;
            }
            if (event.type == ConfigureNotify) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
                sky_.SetAreas(companion::WindowMonitorAreas(display_, window_, width_, height_));
            } else if (event.type == DestroyNotify) {
                gone_ = true;
            }
        }
    }

    void Frame() {
        if (gone_ || width_ <= 0 || height_ <= 0) {
            return;
        }
        if (pixmap_ == 0 || pixmapWidth_ != width_ || pixmapHeight_ != height_) {
            if (pixmap_ != 0) {
                XFreePixmap(display_, pixmap_);
            }
            pixmap_ = XCreatePixmap(display_, window_, static_cast<unsigned>(width_),
                                    static_cast<unsigned>(height_), static_cast<unsigned>(depth_));
            pixmapWidth_ = width_;
            pixmapHeight_ = height_;
        }
        sky_.Advance(static_cast<float>(FrameSeconds));
        XSetForeground(display_, gc_, Pixel(0, 0, 0));
        XFillRectangle(display_, pixmap_, gc_, 0, 0, static_cast<unsigned>(width_),
                       static_cast<unsigned>(height_));
        for (const companion::Dot& dot : sky_.Project()) {
            XSetForeground(
                display_, gc_,
                Pixel(dot.brightness, dot.brightness, std::min(255, dot.brightness + 30)));
            XFillRectangle(display_, pixmap_, gc_, dot.x, dot.y, static_cast<unsigned>(dot.size),
                           static_cast<unsigned>(dot.size));
        }
        XCopyArea(display_, pixmap_, window_, gc_, 0, 0, static_cast<unsigned>(width_),
                  static_cast<unsigned>(height_), 0, 0);
        XFlush(display_);
    }

  private:
    // A colour on a true-colour visual, from its channel masks; on any other visual, white
    // stars on black are all we promise.
    unsigned long Pixel(unsigned red, unsigned green, unsigned blue) const {
        if (!win16::IsTrueColor(visual_)) {
            return red + green + blue == 0 ? BlackPixel(display_, DefaultScreen(display_))
                                           : WhitePixel(display_, DefaultScreen(display_));
        }
        return win16::TrueColorPixel(*visual_, red, green, blue);
    }

    Display* display_;
    Window window_;
    companion::MonitorSky sky_;
    Visual* visual_ = nullptr;
    long previousMask_ = 0;
    GC gc_ = nullptr;
    Pixmap pixmap_ = 0;
    int width_ = 0, height_ = 0, depth_ = 0;
    int pixmapWidth_ = 0, pixmapHeight_ = 0;
    bool gone_ = false;
};

int RunInHostWindow(win16::HostWindowId id) {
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
        HostedSky sky(display, static_cast<Window>(id));
        if (!sky.Attach()) {
            kadenzo::SayProblem("kadenzo-companion: there is no window 0x%lx on the display\n", id);
            status = 1;
        } else {
            while (!StopWanted() && !sky.Gone()) {
                sky.Frame();
                pollfd connection{ConnectionNumber(display), POLLIN, 0};
                poll(&connection, 1, static_cast<int>(FrameSeconds * 1000));
                sky.HandleEvents();
            }
        }
    }
    XCloseDisplay(display);
    return status;
}

void Usage(FILE* out) {
    std::fprintf(out, "usage: kadenzo-companion -s\n"
                      "Kadenzo Starfield, a companion screen saver: with -s (or /s) it draws a\n"
                      "star field on the whole screen until a key, a mouse button or a mouse\n"
                      "movement. It has no settings.\n");
}

bool IsRunArgument(const char* arg) {
    return (arg[0] == '-' || arg[0] == '/') && (arg[1] == 's' || arg[1] == 'S') && arg[2] == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc != 2 || !IsRunArgument(argv[1])) {
        kadenzo::SayProblem("kadenzo-companion: %s; try --help\n",
                            argc < 2 ? "it runs with -s (or /s)"
                                     : "its one argument is -s (or /s)");
        return 2;
    }

    // A saver started by the desktop has nobody at its terminal, and neither has its companion.
    kadenzo::OpenProblemLog("kadenzo-companion");
    startedBy = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGHUP, RequestStop);
    if (getppid() != startedBy) {
        return 0; // the saver ended before we could watch for it
    }

    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        // Started by a saver of ours (the Windows layer hands its programs KADENZO_ROOT), in a
        // session without any display: the saver has already said that it runs without a
        // window, and there is nothing to draw on, so there is nothing more to say.
        if (const char* root = std::getenv("KADENZO_ROOT"); root != nullptr && *root != 0) {
            return 0;
        }
        NoDisplay("DISPLAY is not set");
    }
    if (const char* host = std::getenv("XSCREENSAVER_WINDOW"); host != nullptr && *host != 0) {
        std::optional<win16::HostWindowId> id = win16::ParseHostWindowId(host);
        if (!id) {
            kadenzo::SayProblem(
                "kadenzo-companion: XSCREENSAVER_WINDOW=\"%s\" is not a window id\n", host);
            return 2;
        }
        return RunInHostWindow(*id);
    }
    Fl::fatal = NoDisplay;
    fl_open_display();
    Fl::fatal = FatalAfterOpen;

    SkyWindow window(0, 0, DisplayWidth(fl_display, fl_screen),
                     DisplayHeight(fl_display, fl_screen));
    window.xclass(ResourceName);
    window.color(FL_BLACK);
    window.border(0);
    win16::CoverEveryMonitor(window);
    window.show();
    // FLTK names only windows that a window manager manages; without one it places a full-screen
    // window itself and leaves it nameless, so the names are written here.
    XStoreName(fl_display, fl_xid(&window), WindowTitle);
    std::string instance = ResourceName, className = ClassName;
    XClassHint hint{instance.data(), className.data()};
    XSetClassHint(fl_display, fl_xid(&window), &hint);
    window.cursor(FL_CURSOR_NONE);
    Fl::add_timeout(FrameSeconds, Tick, &window);
    Fl::run();
    return 0;
}
