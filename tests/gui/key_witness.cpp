// The program that had the focus before a saver started, for the input tests: a small window
// that takes the keyboard focus and writes each key press and button press it receives to
// standard output, one line each ("key 38", "button 1"), flushed at once. It writes "ready"
// once its window is shown and focused.
//   key_witness            the witness, until it is ended
//   key_witness --grabbed  asks instead: exits 0 when another program holds both the keyboard
//                          and the pointer in active grabs, else 1 (its own probe grabs are let
//                          go at once)
//   key_witness --hold     holds both itself, as an open menu does, writes "held", and keeps
//                          them until it is ended
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool HeldElsewhere(int result) {
    return result == AlreadyGrabbed || result == GrabFrozen;
}

int Grabbed(Display* display) {
    Window root = DefaultRootWindow(display);
    int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
    }
    int pointer = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                               None, None, CurrentTime);
    if (pointer == GrabSuccess) {
        XUngrabPointer(display, CurrentTime);
    }
    XSync(display, False);
    return HeldElsewhere(keyboard) && HeldElsewhere(pointer) ? 0 : 1;
}

int Hold(Display* display) {
    Window root = DefaultRootWindow(display);
    if (XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
            GrabSuccess ||
        XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                     None, CurrentTime) != GrabSuccess) {
        std::fprintf(stderr, "key_witness: the keyboard and the pointer cannot be held\n");
        return 1;
    }
    XSync(display, False);
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event{};
        XNextEvent(display, &event);
    }
}

void Pause() {
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
}

int Witness(Display* display) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 320, 200, 0, 0,
                                        WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window, "kadenzo key witness");
    XSelectInput(display, window,
                 KeyPressMask | ButtonPressMask | StructureNotifyMask | FocusChangeMask);
    XMapRaised(display, window);
    for (;;) {
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            break;
        }
    }
    // A window manager may take a moment to let the window be focused.
    for (int tries = 0; tries < 500; ++tries) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == window) {
            break;
        }
        Pause();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            std::printf("key %u\n", event.xkey.keycode);
        } else if (event.type == ButtonPress) {
            std::printf("button %u\n", event.xbutton.button);
        } else {
            continue;
        }
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "key_witness: cannot open the display\n");
        return 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "--grabbed") == 0) {
        return Grabbed(display);
    }
    if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) {
        return Hold(display);
    }
    return Witness(display);
}
