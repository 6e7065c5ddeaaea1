// The programs WinExec has started, by instance number: a thread per child waits for that child
// alone, so none is left a zombie and no other child of the process is ever reaped, and keeps
// its end for whoever asks (see WaitForProgram in kernel/host.h).
#pragma once

#include "win16types.h"

#include <sys/types.h>

namespace win16 {

// What a started program is: an installed XScreenSaver hack is paused while the monitor is off.
enum class StartedKind { Program, Hack };

// Takes charge of a child just started: gives it an instance number (32 or more) and starts
// its waiter.
UINT AdoptStartedProgram(pid_t child, StartedKind kind = StartedKind::Program);

// In a saver that takes in what its children leave behind (descendant_watch.h): reaps those that
// end while it runs, on a thread of its own. Called once.
void ReapTakenInWhileRunning();

} // namespace win16
