#include "user/window/event_wait.h"

#include "user/backends/backend.h"
#include "user/window/watched_inputs.h"

namespace win16 {
namespace {
std::map<int, std::function<void()>> watched;
unsigned version = 0;
} // namespace

void WaitForEvents(uint64_t timeoutMicroseconds) {
    CurrentBackend().Wait(timeoutMicroseconds);
}

void WatchInput(int fd, std::function<void()> ready) {
    watched[fd] = std::move(ready);
    ++version;
}

void UnwatchInput(int fd) {
    if (watched.erase(fd) != 0) {
        ++version;
    }
}

const std::map<int, std::function<void()>>& WatchedInputs() {
    return watched;
}

void InputReady(int fd) {
    auto found = watched.find(fd);
    if (found == watched.end()) {
        return;
    }
    // A copy, because the callback may unwatch its own descriptor.
    std::function<void()> callback = found->second;
    callback();
}

unsigned WatchedInputsVersion() {
    return version;
}

} // namespace win16
