// kadenzo-notes: "Kadenzo Notes", the companion screen saver that shows the notes the Kadenzo
// saver plays, in step with the sound. It follows the note feed that the saver's music driver
// names in $KADENZO_NOTE_FEED and draws a piano roll (roll_picture.h) on a window over every
// monitor until the user touches the keyboard or the mouse, or until the program that started it
// ends. Started with $XSCREENSAVER_WINDOW, as the saver starts it (in its own full-screen window,
// or in a saver framework's), it draws in that window instead and leaves the input to the
// window's owner, which ends it. Started without a feed it
// says so on the screen and draws nothing else.
//
// With $KADENZO_NOTES_FRAME_LOG set to a file, it writes one line per frame: the moment the frame
// was on the screen and the moments each note that first shows in it was heard, all in
// nanoseconds of CLOCK_MONOTONIC (bench/notes_sync_bench.sh compares them with the sound).
#include "feed_source.h"
#include "input_watch.h"
#include "log/problem_log.h"
#include "note_roll.h"
#include "roll_picture.h"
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
#include <time.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr double FrameSeconds = 1.0 / 60;

volatile std::sig_atomic_t stopRequested = 0;
pid_t startedBy = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// The names window managers know our window by (documented in the README and the man page).
constexpr const char* WindowTitle = "Kadenzo Notes";
constexpr const char* ResourceName = "kadenzo-notes"; // WM_CLASS, instance
constexpr const char* ClassName = "Kadenzo-notes";    // WM_CLASS, class

bool StopWanted() {
    return stopRequested || (startedBy > 1 && getppid() != startedBy);
}

int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * notes::NanosPerSecond + now.tv_nsec;
}

// The music as the feed tells it, and the frame log.
class Show {
  public:
    Show() : source_(notes::FeedSource::FromEnvironment()) {
        if (const char* path = std::getenv("KADENZO_NOTES_FRAME_LOG"); path != nullptr && *path) {
            log_ = std::fopen(path, "w");
        }
    }
    ~Show() {
        if (log_ != nullptr) {
            std::fclose(log_);
        }
    }
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // The picture of this moment: the same on each monitor the window covers.
    notes::Picture Paint(const std::vector<companion::Area>& areas) {
        frameNow_ = MonotonicNanos();
        note_feed::Reader* reader = source_.Reader();
        if (reader != nullptr) {
            roll_.Follow(*reader, frameNow_);
        }
        notes::Picture whole;
        for (const companion::Area& area : areas) {
            notes::Picture part;
            if (reader == nullptr) {
                part =
                    notes::PaintMessage("No note feed", source_.Problem(), area.width, area.height);
            } else if (roll_.Song().serial != 0 || !roll_.Notes().empty()) {
                part = notes::PaintRoll(roll_, area.width, area.height, frameNow_);
            } // else the saver has not started a song yet: nothing to show, and nothing shown
            for (notes::Box& box : part.boxes) {
                box.x += area.x;
                box.y += area.y;
                whole.boxes.push_back(box);
            }
            for (notes::Label& label : part.labels) {
                label.x += area.x;
                label.y += area.y;
                whole.labels.push_back(std::move(label));
            }
        }
        return whole;
    }

    // After the frame is on the screen.
    void Shown() {
        if (log_ == nullptr) {
            return;
        }
        std::fprintf(log_, "%lld", static_cast<long long>(MonotonicNanos()));
        for (const notes::Note& note : roll_.Notes()) {
            if (note.on > logged_ && note.on <= frameNow_) {
                std::fprintf(log_, " %lld", static_cast<long long>(note.on));
            }
        }
        std::fputc('\n', log_);
        logged_ = frameNow_;
    }

  private:
    notes::FeedSource source_;
    notes::NoteRoll roll_;
    FILE* log_ = nullptr;
    int64_t frameNow_ = 0;
    int64_t logged_ = 0;
};

Fl_Color FlColour(notes::Rgb c) {
    return fl_rgb_color(c.red, c.green, c.blue);
}

void DrawWithFltk(const notes::Picture& picture, int width, int height) {
    fl_color(FL_BLACK);
    fl_rectf(0, 0, width, height);
    for (const notes::Box& box : picture.boxes) {
        fl_color(FlColour(box.colour));
        fl_rectf(box.x, box.y, box.w, box.h);
    }
    for (const notes::Label& label : picture.labels) {
        fl_font(FL_HELVETICA_BOLD, label.size == notes::TextSize::Large ? 32 : 16);
        fl_color(FlColour(label.colour));
        fl_draw(label.text.c_str(), label.x - static_cast<int>(fl_width(label.text.c_str()) / 2),
                label.y);
    }
}

class RollWindow : public Fl_Double_Window {
  public:
    RollWindow(int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h, WindowTitle) {}

    void flush() override {
        Fl_Double_Window::flush();
        XSync(fl_display, False);
        show_.Shown();
    }

  protected:
    void draw() override {
        if (areasFor_ != std::make_pair(w(), h())) {
            areas_ = companion::WindowMonitorAreas(fl_display, fl_xid(this), w(), h());
            areasFor_ = {w(), h()};
        }
        DrawWithFltk(show_.Paint(areas_), w(), h());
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

    Show show_;
    companion::InputWatch watch_;
    std::vector<companion::Area> areas_;
    std::pair<int, int> areasFor_{-1, -1}; // the size areas_ was found for
};

void Tick(void* data) {
    auto* window = static_cast<RollWindow*>(data);
    if (StopWanted()) {
        window->hide();
        return;
    }
    window->redraw();
    Fl::repeat_timeout(FrameSeconds, Tick, data);
}

[[noreturn]] void NoDisplay(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kadenzo::SayProblem("kadenzo-notes: cannot open the display (%s). It draws on an X display; "
                        "set DISPLAY or run it under xvfb-run.\n",
                        text);
    std::exit(1);
}

// Once the picture is up, a fatal X I/O error means the display itself went away, as when the X
// server ends with the session: nothing is left to draw on, so the companion ends without a word.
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
    kadenzo::SayProblem("kadenzo-notes: %s\n", text);
    std::exit(1);
}

// The picture in a window that a saver framework made, in Xlib alone on a connection of our own,
// as the star field draws there: each frame off screen at that window's depth, copied in whole;
// only the window's size and its end are listened to, and its event mask is restored at the end.
class HostedRoll {
  public:
    HostedRoll(Display* display, Window window) : display_(display), window_(window) {}

    ~HostedRoll() {
        if (pixmap_ != 0) {
            XFreePixmap(display_, pixmap_);
        }
        for (XFontStruct* font : {small_, large_}) {
            if (font != nullptr) {
                XFreeFont(display_, font);
            }
        }
        if (gc_ != nullptr) {
            XFreeGC(display_, gc_);
            if (!gone_) {
                XSelectInput(display_, window_, previousMask_);
            }
        }
        XFlush(display_);
    }

    bool Attach() {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
            return false;
        }
        width_ = attributes.width;
        height_ = attributes.height;
        depth_ = attributes.depth;
        visual_ = attributes.visual;
        previousMask_ = attributes.your_event_mask;
        XSelectInput(display_, window_, previousMask_ | StructureNotifyMask);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        areas_ = companion::WindowMonitorAreas(display_, window_, width_, height_);
        small_ = LoadFont({"-*-helvetica-bold-r-normal--17-*-*-*-*-*-*-*", "fixed"});
        large_ = LoadFont({"-*-helvetica-bold-r-normal--34-*-*-*-*-*-*-*",
                           "-*-*-bold-r-normal--34-*-*-*-*-*-*-*", "fixed"});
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
                areas_ = companion::WindowMonitorAreas(display_, window_, width_, height_);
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
        const notes::Picture picture = show_.Paint(areas_);
        XSetForeground(display_, gc_, Pixel({0, 0, 0}));
        XFillRectangle(display_, pixmap_, gc_, 0, 0, static_cast<unsigned>(width_),
                       static_cast<unsigned>(height_));
        for (const notes::Box& box : picture.boxes) {
            XSetForeground(display_, gc_, Pixel(box.colour));
            XFillRectangle(display_, pixmap_, gc_, box.x, box.y, static_cast<unsigned>(box.w),
                           static_cast<unsigned>(box.h));
        }
        for (const notes::Label& label : picture.labels) {
            XFontStruct* font = label.size == notes::TextSize::Large ? large_ : small_;
            if (font == nullptr) {
                continue;
            }
            const int length = static_cast<int>(label.text.size());
            XSetFont(display_, gc_, font->fid);
            XSetForeground(display_, gc_, Pixel(label.colour));
            XDrawString(display_, pixmap_, gc_,
                        label.x - XTextWidth(font, label.text.c_str(), length) / 2, label.y,
                        label.text.c_str(), length);
        }
        XCopyArea(display_, pixmap_, window_, gc_, 0, 0, static_cast<unsigned>(width_),
                  static_cast<unsigned>(height_), 0, 0);
        XSync(display_, False);
        show_.Shown();
    }

  private:
    XFontStruct* LoadFont(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (XFontStruct* font = XLoadQueryFont(display_, name)) {
                return font;
            }
        }
        return nullptr;
    }

    // A colour on a true-colour visual; on any other, white on black is all we promise.
    unsigned long Pixel(notes::Rgb c) const {
        if (!win16::IsTrueColor(visual_)) {
            return c.red + c.green + c.blue == 0 ? BlackPixel(display_, DefaultScreen(display_))
                                                 : WhitePixel(display_, DefaultScreen(display_));
        }
        return win16::TrueColorPixel(*visual_, c.red, c.green, c.blue);
    }

    Display* display_;
    Window window_;
    Show show_;
    std::vector<companion::Area> areas_;
    Visual* visual_ = nullptr;
    long previousMask_ = 0;
    GC gc_ = nullptr;
    XFontStruct* small_ = nullptr;
    XFontStruct* large_ = nullptr;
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
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetIOErrorHandler([](Display*) -> int { DisplayGone(); });
    int status = 0;
    {
        HostedRoll roll(display, static_cast<Window>(id));
        if (!roll.Attach()) {
            kadenzo::SayProblem("kadenzo-notes: there is no window 0x%lx on the display\n", id);
            status = 1;
        } else {
            const int64_t frame = static_cast<int64_t>(FrameSeconds * notes::NanosPerSecond);
            int64_t next = MonotonicNanos();
            while (!StopWanted() && !roll.Gone()) {
                roll.Frame();
                next += frame;
                const int64_t now = MonotonicNanos();
                if (next < now) {
                    next = now; // a frame that came late is not caught up with a burst
                }
                pollfd connection{ConnectionNumber(display), POLLIN, 0};
                timespec wait{0, static_cast<long>(next - now)};
                ppoll(&connection, 1, &wait, nullptr);
                roll.HandleEvents();
            }
        }
    }
    XCloseDisplay(display);
    return status;
}

void Usage(FILE* out) {
    std::fprintf(out, "usage: kadenzo-notes -s\n"
                      "Kadenzo Notes, a companion screen saver: with -s (or /s) it draws the\n"
                      "notes the Kadenzo saver plays on the whole screen until a key, a mouse\n"
                      "button or a mouse movement. It has no settings.\n");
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
        kadenzo::SayProblem("kadenzo-notes: %s; try --help\n",
                            argc < 2 ? "it runs with -s (or /s)"
                                     : "its one argument is -s (or /s)");
        return 2;
    }

    // A saver started by the desktop has nobody at its terminal, and neither has its companion.
    kadenzo::OpenProblemLog("kadenzo-notes");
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
        if (const char* root = std::getenv("KADENZO_ROOT"); root != nullptr && *root != 0) {
            return 0; // started by a saver of ours with no display: nothing to draw on
        }
        NoDisplay("DISPLAY is not set");
    }
    if (const char* host = std::getenv("XSCREENSAVER_WINDOW"); host != nullptr && *host != 0) {
        std::optional<win16::HostWindowId> id = win16::ParseHostWindowId(host);
        if (!id) {
            kadenzo::SayProblem("kadenzo-notes: XSCREENSAVER_WINDOW=\"%s\" is not a window id\n",
                                host);
            return 2;
        }
        return RunInHostWindow(*id);
    }
    Fl::fatal = NoDisplay;
    fl_open_display();
    Fl::fatal = FatalAfterOpen;

    RollWindow window(0, 0, DisplayWidth(fl_display, fl_screen),
                      DisplayHeight(fl_display, fl_screen));
    window.xclass(ResourceName);
    window.color(FL_BLACK);
    window.border(0);
    win16::CoverEveryMonitor(window);
    window.show();
    XStoreName(fl_display, fl_xid(&window), WindowTitle);
    std::string instance = ResourceName, className = ClassName;
    XClassHint hint{instance.data(), className.data()};
    XSetClassHint(fl_display, fl_xid(&window), &hint);
    window.cursor(FL_CURSOR_NONE);
    Fl::add_timeout(FrameSeconds, Tick, &window);
    Fl::run();
    return 0;
}
