/*
 * Holds the process's one current backend and its host-visible names; until a choice succeeds,
 * calls go to the headless backend.
 */
#include "user/backend.h"

#include <utility>

namespace win16 {
namespace {
Backend* current = nullptr;
std::string programTitle;
std::string resourceName;
} // namespace

// The FLTK backend reads the resource name once, in its constructor, so a later change misses its
// default window class.
void SetHostProgramNames(std::string title, std::string resource) {
    programTitle = std::move(title);
    resourceName = std::move(resource);
}

const std::string& HostProgramTitle() {
    return programTitle;
}

const std::string& HostResourceName() {
    return resourceName;
}

Backend& CurrentBackend() {
    if (current == nullptr) {
        current = HeadlessBackend();
    }
    return *current;
}

bool UseBackend(BackendKind kind) {
    if (kind == BackendKind::Headless) {
        current = HeadlessBackend();
        return true;
    }
    Backend* wanted = kind == BackendKind::Hosted    ? HostedBackend()
                      : kind == BackendKind::Wayland ? WaylandBackend()
                                                     : FltkBackend();
    // A failed switch also drops whichever backend was current before.
    if (wanted == nullptr) {
        current = HeadlessBackend();
        return false;
    }
    current = wanted;
    return true;
}

} // namespace win16
