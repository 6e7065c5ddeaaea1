// Waiting for the outside world. Everything that can wake the message loop goes through
// WaitForEvents: the display's events (when FLTK is in use), file descriptors that someone
// watches (stdin for the headless saver, the self-pipe of the stop signals), and the timeout of
// the next timer.
//
// For the dialogs and anything else drawn with FLTK: FLTK callbacks run inside WaitForEvents,
// on the program's one thread, in the middle of GetMessage. From a callback, PostMessage the
// Win16 message you mean (WM_COMMAND with the control id and notification, WM_KEYDOWN, ...) to
// the window it belongs to, and let the message loop deliver it; do not call window procedures
// directly from a callback. To wait for a modal dialog, run a GetMessage/DispatchMessage loop
// until your own flag says it has ended, exactly as a Windows modal loop does.
#pragma once

#include <cstdint>
#include <functional>

namespace win16 {

constexpr uint64_t WaitForever = UINT64_MAX;

// Waits until an event arrives or the timeout passes, and handles what arrived (FLTK events,
// ready descriptors). A timeout of 0 only handles what is already there.
void WaitForEvents(uint64_t timeoutMicroseconds);

// Calls ready() from inside WaitForEvents whenever fd has something to read (or has reached its
// end). A second call for the same fd replaces the callback.
void WatchInput(int fd, std::function<void()> ready);
void UnwatchInput(int fd);

} // namespace win16
