#include "companion_window.h"

#include "log/problem_log.h"
#include "user/fltk_fullscreen.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace companion {

namespace {

[[noreturn]] void FatalAfterOpen(const char* format, ...) {
    if (std::strcmp(format, "X I/O error") == 0) {
        DisplayGone();
    }
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kadenzo::SayProblem("%s: %s\n", ProgramName(), text);
    std::exit(1);
}

void Tick(void* data) {
    auto* window = static_cast<CompanionWindow*>(data);
    if (StopWanted()) {
        window->hide();
        return;
    }
    Fl::repeat_timeout(window->NextWait(), Tick, data);
}

} // namespace

int CompanionWindow::handle(int event) {
    switch (event) {
    case FL_KEYDOWN:
    case FL_SHORTCUT:
        return End(Input::Key);
    case FL_PUSH:
        return End(Input::Button);
    case FL_MOVE:
    case FL_DRAG:
    case FL_ENTER:
        return End(Input::Pointer, Fl::event_x_root(), Fl::event_y_root());
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1; // the saver takes the focus back when it starts us; that is no input
    default:
        return Fl_Double_Window::handle(event);
    }
}

int CompanionWindow::End(Input input, int x, int y) {
    if (watch_.Ends(input, x, y)) {
        hide();
    }
    return 1;
}

void OpenFltkDisplay() {
    Fl::fatal = NoDisplay;
    fl_open_display();
    Fl::fatal = FatalAfterOpen;
}

int RunFullScreen(CompanionWindow& window, const Names& names) {
    window.xclass(names.program);
    window.color(FL_BLACK);
    window.border(0);
    win16::CoverEveryMonitor(window);
    window.show();
    // FLTK names only windows that a window manager manages; without one it places a full-screen
    // window itself and leaves it nameless, so the names are written here.
    XStoreName(fl_display, fl_xid(&window), names.title);
    std::string instance = names.program, className = names.className;
    XClassHint hint{instance.data(), className.data()};
    XSetClassHint(fl_display, fl_xid(&window), &hint);
    window.cursor(FL_CURSOR_NONE);
    Fl::add_timeout(0.0, Tick, &window);
    Fl::run();
    return 0;
}

} // namespace companion
