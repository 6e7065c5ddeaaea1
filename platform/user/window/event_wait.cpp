/*
 * Keeps a map from file descriptors to callbacks and waits for events through the current backend.
 * Each change to the map raises a version counter, which tells a backend with its own
 * registrations, such as the FLTK one, to rebuild them before it waits. PollWatchedInputs is a
 * wait built on poll over the same map, and both routes run a callback through InputReady.
 */
#include "user/window/event_wait.h"

#include "user/backend.h"
#include "user/window/watched_inputs.h"

#include <poll.h>

#include <algorithm>
#include <vector>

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

bool PollWatchedInputs(uint64_t timeoutMicroseconds, int extraFd) {
    constexpr int LongestWaitMs = 24 * 3600 * 1000;
    std::vector<pollfd> fds;
    if (extraFd >= 0) {
        fds.push_back(pollfd{extraFd, POLLIN, 0});
    }
    for (const auto& [fd, callback] : watched) {
        fds.push_back(pollfd{fd, POLLIN, 0});
    }
    int timeoutMs = -1;
    if (timeoutMicroseconds != WaitForever) {
        // Rounded up, so 1500 microseconds wait 2 ms and a remainder below one millisecond does
        // not turn into a poll of 0 that spins.
        timeoutMs =
            static_cast<int>(std::min<uint64_t>((timeoutMicroseconds + 999) / 1000, LongestWaitMs));
    }
    if (fds.empty() && timeoutMs < 0) {
        timeoutMs = LongestWaitMs; // nothing can ever wake us: sleep in long steps
    }
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) {
        return false; // timeout, or EINTR from a signal whose handler wrote to a watched pipe
    }
    // Walks the local list, so callbacks may change the map; InputReady skips a descriptor
    // unwatched meanwhile.
    for (const pollfd& entry : fds) {
        if (entry.fd != extraFd && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            InputReady(entry.fd);
        }
    }
    return true;
}

} // namespace win16
