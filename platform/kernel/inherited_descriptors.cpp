/*
 * Keeps one process-wide list of descriptors, at most one per variable name, with a mutex held
 * across each update and each read.
 */
#include "kernel/inherited_descriptors.h"
#include "kernel/host.h"

#include <algorithm>
#include <mutex>

namespace win16 {
namespace {
std::mutex lock;
std::vector<InheritedDescriptor> table;
} // namespace

void InheritDescriptor(const std::string& variable, int fd) {
    std::lock_guard<std::mutex> hold(lock);
    auto found = std::find_if(table.begin(), table.end(),
                              [&](const InheritedDescriptor& d) { return d.variable == variable; });
    // A negative fd withdraws the name, or does nothing if it has no entry.
    if (fd < 0) {
        if (found != table.end()) {
            table.erase(found);
        }
    } else if (found != table.end()) {
        found->fd = fd;
    } else {
        table.push_back({variable, fd});
    }
}

std::vector<InheritedDescriptor> InheritedDescriptors() {
    std::lock_guard<std::mutex> hold(lock);
    // Copied while the lock is still held, so later changes don't reach the caller's list.
    return table;
}

} // namespace win16
