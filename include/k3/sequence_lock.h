// The sequence lock that the shared blocks between a writer that never waits and its readers
// use (the note feed, the picture feed): the writer makes the sequence odd while it changes
// what the lock guards, and a reader keeps what it read only when the sequence stood still and
// even around its reading. It includes nothing of either side.
#pragma once

#include <atomic>
#include <cstdint>

namespace sequence_lock {

// Odd while its writer is changing what it guards.
struct SequenceLock {
    std::atomic<uint32_t> sequence;
};

template <typename F> void WriteLocked(SequenceLock& lock, F change) {
    const uint32_t s = lock.sequence.load(std::memory_order_relaxed);
    lock.sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    change();
    lock.sequence.store(s + 2, std::memory_order_release);
}

// Runs `read` until it saw a moment when the writer changed nothing; false when the writer kept
// changing it `tries` times over (the reader then tries again on its next frame).
template <typename F> bool ReadLocked(const SequenceLock& lock, F read, int tries = 64) {
    for (int i = 0; i < tries; ++i) {
        const uint32_t before = lock.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            continue;
        }
        read();
        std::atomic_thread_fence(std::memory_order_acquire);
        if (lock.sequence.load(std::memory_order_relaxed) == before) {
            return true;
        }
    }
    return false;
}

} // namespace sequence_lock
