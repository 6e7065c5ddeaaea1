// A watcher of the saver's own that ends what the saver started once the saver is gone, however
// it went (descendant_watch.cpp says how).
#pragma once

#include <sys/types.h>

namespace win16 {

// Starts the watcher and makes this process a child subreaper. Called once, early, before any
// thread runs; a second call does nothing. Where it cannot start, the saver runs without it.
void StartDescendantWatch();
// Tells the watcher of a program just started (WinExec does); nothing when there is none.
void TellDescendantWatch(pid_t started);

} // namespace win16
