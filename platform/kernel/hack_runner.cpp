/*
 * Keeps one process-wide program path, set and read under a mutex.
 */
#include "kernel/hack_runner.h"
#include "kernel/host.h"

#include <mutex>

namespace win16 {
namespace {
std::mutex lock;
std::string runner;
} // namespace

void StartHacksThrough(const std::string& program) {
    std::lock_guard<std::mutex> hold(lock);
    runner = program;
}

// The copy is made under the lock, so a later StartHacksThrough cannot alter it.
std::string HackRunner() {
    std::lock_guard<std::mutex> hold(lock);
    return runner;
}

} // namespace win16
