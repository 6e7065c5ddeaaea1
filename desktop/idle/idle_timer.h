// kadenzo-idle's work: counts the session's time without input and starts the chosen screen
// saver with /s when ScreenSaveTimeOut seconds have passed, as Windows 3.1 did.
#pragma once

namespace win16 {

// Runs until SIGTERM, SIGINT or SIGHUP (status 0), or until the display goes. 0 also when
// another idle timer already serves this display; 1 when there is no usable display.
int RunIdleTimer();

} // namespace win16
