// Inside the USER layer: the descriptors registered with WatchInput, for the backends to wait on.
#pragma once

#include <functional>
#include <map>

namespace win16 {

const std::map<int, std::function<void()>>& WatchedInputs();
// Calls the callback of fd, if it is still watched (a callback may unwatch others).
void InputReady(int fd);
// Counts every change, so a backend can tell when to bring its own registrations up to date.
unsigned WatchedInputsVersion();

} // namespace win16
