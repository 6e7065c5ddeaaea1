// Ctrl-C and the other signals that end kadenzo-render: the unfinished output goes at once (the
// handler does that), the private root when the render loop next looks, and then the tool ends by
// the same signal, so a shell sees 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
#pragma once

// Catches SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGPIPE.
void CatchEndingSignals();
// The signal that asked the tool to end, or 0.
int EndingSignal();
// Ends the process by that signal, as if it had never been caught.
[[noreturn]] void EndBySignal(int signal);
