// Where the idle timer learns that the session is idle: the one thing that differs between an X
// session (the X server's own count) and the Wayland compositors (their idle protocols, or
// mutter's over the session bus). Each source counts in the session's own terms, so the
// session's own holds (a video player's idle inhibitor, the X server's suspension) keep the
// saver off without us. See idle_sources.cpp for the order in which they are tried.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace win16 {

enum class SaverEvent {
    Started,      // the session has been idle for the counted time
    Ended,        // input came
    SessionEnded, // the session (its display, its compositor) has gone
};

class IdleSource {
  public:
    virtual ~IdleSource() = default;

    // One idle timer per session: true when this process now holds the session's claim, false
    // when another process holds it. The claim goes when the process goes.
    virtual bool ClaimSession() = 0;
    // The session as the user knows it ("display :0", "Wayland display wayland-1").
    virtual std::string SessionName() const = 0;
    // Who holds the saver off when another program serves org.freedesktop.ScreenSaver.
    virtual std::string OwnHolds() const = 0;
    // For the poll loop; TakeEvents reads what it brings.
    virtual int Descriptor() const = 0;

    // Counting on: Started after `seconds` without input. A problem that leaves the timer
    // working in a lesser way comes back as a sentence, once.
    virtual std::string Count(int seconds) = 0;
    virtual void StopCounting() = 0;
    // Starts the count from now, as input would, without being input.
    virtual void RestartCount() = 0;
    // What the session's input does: the count starts again for everyone that counts.
    virtual void UserActivity() = 0;
    // Started at once, as if the time were up.
    virtual void ActivateNow() = 0;
    // Held inhibitions of our own bus: no Started while held; the count starts again after.
    virtual void Suspend(bool suspended) = 0;

    // What the session has said since the last call, in order.
    virtual std::vector<SaverEvent> TakeEvents() = 0;
};

// The first source the session offers, or nullptr with a sentence in `problem` that names what
// each source lacked.
std::unique_ptr<IdleSource> OpenSessionIdleSource(std::string& problem);

} // namespace win16
