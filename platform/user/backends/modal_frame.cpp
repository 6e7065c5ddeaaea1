#include "user/backends/modal_frame.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace win16::fltk_view {
namespace {

// The layout of _MOTIF_WM_HINTS, as every window manager that reads it expects it.
struct MotifHints {
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long HintFunctions = 1UL << 0;
constexpr unsigned long HintDecorations = 1UL << 1;
constexpr unsigned long FunctionMove = 1UL << 2;
constexpr unsigned long FunctionClose = 1UL << 5;
constexpr unsigned long DecorationBorder = 1UL << 1;
constexpr unsigned long DecorationTitle = 1UL << 3;
constexpr unsigned long DecorationMenu = 1UL << 4;

void ShowAgain(void* data) {
    auto* window = static_cast<Fl_Window*>(data);
    if (window->shown() && !window->visible()) {
        window->show(); // maps the iconified window again, raised
    }
}

} // namespace

void ShowAgainWhenIconified(Fl_Window& window, int event) {
    // FLTK's own hide() forgets the window before it says FL_HIDE; a window that is still shown
    // when told so was unmapped by the window manager, that is, iconified.
    if (event == FL_HIDE && window.shown()) {
        Fl::add_timeout(0.0, ShowAgain, &window);
    }
}

void ForgetModal(Fl_Window& window) {
    Fl::remove_timeout(ShowAgain, &window);
}

void FixModalSize(Fl_Window& window) {
    window.size_range(window.w(), window.h(), window.w(), window.h());
}

void OfferOnlyMoveAndClose(Fl_Window& window) {
    if (fl_display == nullptr || !window.shown()) {
        return;
    }
    const Window xid = fl_xid(&window);
    MotifHints hints{HintFunctions | HintDecorations, FunctionMove | FunctionClose,
                     DecorationBorder | DecorationTitle | DecorationMenu, 0, 0};
    const Atom motif = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, xid, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hints), 5);
    const Atom type = XInternAtom(fl_display, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(fl_display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(fl_display, xid, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    XFlush(fl_display);
}

} // namespace win16::fltk_view
