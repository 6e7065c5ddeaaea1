/*
 * Takes the keyboard and the pointer in one retry loop that blocks the calling thread, and turns
 * the last failed X grab status into a sentence for the user. The two grabs succeed or fail
 * separately, so each has its own flag and result.
 */
#include "user/backends/input_grab.h"

#include <thread>

namespace win16 {
namespace {

constexpr auto RetryPause = std::chrono::milliseconds(20);

// What a failed grab means to the user, who has to do something about it.
std::string Reason(const char* device, int result) {
    std::string held = std::string("the ") + device;
    switch (result) {
    case AlreadyGrabbed:
        return held + " is held by another program (an open menu, or another saver or locker)";
    case GrabFrozen:
        return held + " is frozen by another program";
    case GrabNotViewable:
        return "the saver's window did not show, so the " + std::string(device) +
               " could not be taken";
    default:
        return held + " could not be taken (the X server refused the grab)";
    }
}

} // namespace

bool GrabSessionInput(Display* display, Window window, std::chrono::milliseconds limit,
                      std::string* why) {
    // owner_events False: every event is reported to the grab window, also those over the
    // windows of other programs, which keep none.
    constexpr unsigned PointerEvents =
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    // The steady clock keeps the limit true when the system time is changed.
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool keyboard = false, pointer = false;
    int keyboardResult = GrabSuccess, pointerResult = GrabSuccess;
    for (;;) {
        // A device already held is not asked for again; later rounds try only the missing one.
        if (!keyboard) {
            keyboardResult =
                XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            keyboard = keyboardResult == GrabSuccess;
        }
        if (!pointer) {
            pointerResult = XGrabPointer(display, window, False, PointerEvents, GrabModeAsync,
                                         GrabModeAsync, None, None, CurrentTime);
            pointer = pointerResult == GrabSuccess;
        }
        if (keyboard && pointer) {
            XFlush(display);
            return true;
        }
        // Checked after the attempt, so even a zero limit gets one try. With 50 ms, tries fall at
        // about 0, 20, 40 and 60 ms, and the last ends the loop.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(RetryPause);
    }
    if (keyboard) {
        XUngrabKeyboard(display, CurrentTime);
    }
    if (pointer) {
        XUngrabPointer(display, CurrentTime);
    }
    // Ungrab requests wait in Xlib's buffer until flushed. If both devices failed, only the
    // keyboard's reason is given.
    XFlush(display);
    *why = !keyboard ? Reason("keyboard", keyboardResult) : Reason("pointer", pointerResult);
    return false;
}

} // namespace win16
