/*
 * Holds the one current backend, which UseBackend replaces and CurrentBackend hands out, picking
 * headless on first use.
 */
#include "user/backend.h"

namespace win16 {
namespace {
Backend* current = nullptr;
}

Backend& CurrentBackend() {
    if (current == nullptr)
        current = HeadlessBackend();
    return *current;
}

bool UseBackend(BackendKind kind) {
    if (kind == BackendKind::Headless) {
        current = HeadlessBackend();
        return true;
    }
    Backend* fltk = FltkBackend();
    if (fltk == nullptr) {
        // Assigned on failure too, so an earlier choice does not outlive a false return.
        current = HeadlessBackend();
        return false;
    }
    current = fltk;
    return true;
}

} // namespace win16
