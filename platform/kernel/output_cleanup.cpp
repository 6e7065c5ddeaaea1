#include "kernel/output_cleanup.h"
#include "kernel/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace win16 {
namespace output {
namespace {

// A fixed table of plain slots, so that a signal handler can walk it without a lock or an
// allocation.
enum SlotState : int { Free = 0, Claimed = 1, Live = 2 };
constexpr int SlotCount = 64; // outputs open at once in one process

struct Slot {
    std::atomic<int> state{Free};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

Slot slots[SlotCount];
std::atomic<bool> ending{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler must not take a lock");

// Every signal whose default ends the program. A program that handles one itself keeps its own
// handler and calls RemoveUnfinishedOutputs there.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                 SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};

void RemoveAndEnd(int signal) {
    const int saved = errno;
    RemoveUnfinishedOutputs();
    errno = saved;
    // SA_RESETHAND made the action the default again; the signal is blocked until this handler
    // returns, then ends the program as it would have without us. A fault re-faults.
    ::raise(signal);
}

} // namespace

int ClaimSlot(int folder, const std::string& name) {
    for (int i = 0; i < SlotCount; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Claimed)) {
            slots[i].folder = folder;
            std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
            return i;
        }
    }
    return -1;
}

void MarkLive(int slot, const std::string& name) {
    std::memcpy(slots[slot].name, name.c_str(), name.size() + 1);
    slots[slot].state.store(Live, std::memory_order_release);
}

void MarkClaimed(int slot) {
    slots[slot].state.store(Claimed, std::memory_order_release);
}

bool IsLive(int slot) {
    return slots[slot].state.load() == Live;
}

void FreeSlot(int slot) {
    slots[slot].state.store(Free, std::memory_order_release);
}

bool Ending() {
    return ending.load();
}

void InstallSignalCleanup() {
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    for (int signal : EndingSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigfillset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace output

void RemoveUnfinishedOutputs() noexcept {
    output::ending.store(true);
    for (output::Slot& slot : output::slots) {
        if (slot.state.load(std::memory_order_acquire) == output::Live) {
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
}

} // namespace win16
