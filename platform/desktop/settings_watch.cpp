/*
 * Watches one folder through inotify and turns its events into a yes or no about two file names; a
 * failed setup leaves fd_ at -1, which callers check through Descriptor.
 */
#include "desktop/settings_watch.h"

#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>

namespace win16 {

SettingsWatch::SettingsWatch(const std::string& windowsFolder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        return;
    }
    constexpr uint32_t Changes =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
    if (inotify_add_watch(fd_, windowsFolder.c_str(), Changes) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

SettingsWatch::~SettingsWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool SettingsWatch::ProfilesChanged() {
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t length = read(fd_, buffer, sizeof buffer);
        // The descriptor does not block, so the read fails once the queue is empty, and that ends
        // the loop.
        if (length <= 0) {
            return changed;
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(length);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && (strcasecmp(event->name, "WIN.INI") == 0 ||
                                   strcasecmp(event->name, "SYSTEM.INI") == 0)) {
                changed = true;
            }
            // An overflow means that events were lost, and it carries no name, so it counts as a
            // change.
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
}

} // namespace win16
