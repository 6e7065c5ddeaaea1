// Inside the USER layer: the descriptors registered with WatchInput, for the backends to wait on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace win16 {

const std::map<int, std::function<void()>>& WatchedInputs();
// Calls the callback of fd, if it is still watched (a callback may unwatch others).
void InputReady(int fd);
// Counts every change, so a backend can tell when to bring its own registrations up to date.
unsigned WatchedInputsVersion();
// Waits with poll() on the watched descriptors, and on extraFd too unless it is -1, for up to
// the timeout, and calls the callbacks of those that became ready. False when nothing did (the
// timeout passed, or a signal broke the wait).
bool PollWatchedInputs(uint64_t timeoutMicroseconds, int extraFd = -1);

} // namespace win16
