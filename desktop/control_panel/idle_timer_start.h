// Whether the session's idle timer (kadenzo-idle) runs and starts with the session, and the
// user's way to turn it on and off from the Desktop dialog. Where a systemd user manager runs and
// knows our unit, that is the user unit (systemctl --user enable --now / disable --now); elsewhere
// it is the XDG autostart entry in $XDG_CONFIG_HOME/autostart, with the timer started or ended
// at once. Nothing is enabled until the user asks.
#pragma once

#include <string>

namespace win16 {

struct IdleTimerState {
    bool running = false;     // a timer holds this display
    bool withSession = false; // it starts with every session
    bool userUnit = false;    // through systemd's user unit, not the autostart entry
};

IdleTimerState IdleTimerNow();

// Both true on success; false with the reason in *why.
bool StartIdleTimer(std::string* why);
bool StopIdleTimer(std::string* why);

// The one line the dialog shows for a state.
std::string IdleTimerText(const IdleTimerState& state);

} // namespace win16
