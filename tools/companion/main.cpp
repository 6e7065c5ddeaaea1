// kadenzo-companion: the companion screen saver that ships with Kadenzo. It flies through a
// field of stars on a full-screen window until the user touches the keyboard or the mouse, or
// until the program that started it ends.
#include "input_watch.h"
#include "starfield.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

class SkyWindow : public Fl_Double_Window {
  public:
    SkyWindow(int x, int y, int w, int h)
        : Fl_Double_Window(x, y, w, h, "Kadenzo Starfield"), sky_(StarCount) {}

    void Advance(float seconds) {
        sky_.Advance(seconds);
        redraw();
    }

  protected:
    void draw() override {
        fl_color(FL_BLACK);
        fl_rectf(0, 0, w(), h());
        for (const companion::Dot& dot : sky_.Project(w(), h())) {
            fl_color(fl_rgb_color(dot.brightness, dot.brightness,
                                  static_cast<uchar>(std::min(255, dot.brightness + 30))));
            fl_rectf(dot.x, dot.y, dot.size, dot.size);
        }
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

    companion::Starfield sky_;
    companion::InputWatch watch_;
};

void Tick(void* data) {
    auto* window = static_cast<SkyWindow*>(data);
    // Ends with the saver: a signal, or the parent gone (we were handed to another parent).
    if (stopRequested || (startedBy > 1 && getppid() != startedBy)) {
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
    std::fprintf(stderr,
                 "kadenzo-companion: cannot open the display (%s). It draws on an X display; "
                 "set DISPLAY or run it under xvfb-run.\n",
                 text);
    std::exit(1);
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
        Usage(stderr);
        return 2;
    }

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
        NoDisplay("DISPLAY is not set");
    }
    Fl::fatal = NoDisplay;
    fl_open_display();

    SkyWindow window(Fl::x(), Fl::y(), Fl::w(), Fl::h());
    window.color(FL_BLACK);
    window.border(0);
    window.show();
    window.fullscreen();
    window.cursor(FL_CURSOR_NONE);
    Fl::add_timeout(FrameSeconds, Tick, &window);
    Fl::run();
    return 0;
}
