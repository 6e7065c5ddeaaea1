// The processes below one process, read from /proc, and their end. A companion may start
// programs of its own, and some of those leave its process group or its session (a setsid
// daemon), so the group alone does not name everything a saver started: the tree does. The
// saver keeps the tree whole by taking in what its children leave behind (a child subreaper).
#pragma once

#include <sys/types.h>

#include <map>
#include <vector>

namespace win16 {

// The children of `pid` (of each of its threads) as /proc shows them now; empty when it is gone.
std::vector<pid_t> ChildrenOf(pid_t pid);

// Every process below `pid`, parents before their children, leaving out `except` and all below
// it.
std::vector<pid_t> DescendantsOf(pid_t pid, pid_t except = 0);

// Ends every process below `pid` but `except`: each is stopped first, so that none can start
// another between the walk and the signal, the walk is made again until it finds no process it
// has not stopped, and then all of them are killed. Processes that are gone on the way cost
// nothing; a pid reused meanwhile is never signalled, since each process is held by a pidfd
// from the moment it is found.
void KillDescendants(pid_t pid, pid_t except = 0);

// Processes held by a pidfd each (pid -> pidfd), so that a number is never signalled once it
// names another process. HoldProcess adds one (false when it is gone already); KillTrees ends
// every held process and all below it as KillDescendants does, and closes and forgets them all.
bool HoldProcess(std::map<pid_t, int>& held, pid_t pid);
void KillTrees(std::map<pid_t, int>& held, pid_t except = 0);

} // namespace win16
