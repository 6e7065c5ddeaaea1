// The note feed: what the music driver plays, for a companion that draws it in step with the
// sound. The driver writes one block of shared memory per saver process and names it in the
// environment of the programs the saver starts; a companion maps it read-only.
//
// A reader can never hold up the writer: nothing in the block waits for a reader, and the
// writer never looks at one. Each part has a single writer and is read without locks:
// - the events, a ring of numbered slots: the writer fills slot n % SlotCount with event n and
//   then stamps it n + 1; a reader that finds a later stamp has been overtaken and starts again
//   from the table below;
// - the table of what sounds now (each channel's notes, programs and banks) and the count of
//   events written, kept together under a sequence lock, so a reader that joins late or falls
//   behind takes the table and goes on from that count;
// - the clock, which ties an audio frame to the moment it is heard, and the song (its name, its
//   place in a playlist, its tempo and meter, its start and end), each under a sequence lock.
// Every event carries the audio frame on which it is heard; Clock turns a frame into the
// CLOCK_MONOTONIC time at which it comes out of the speakers (and K3.INI's VisualOffset later:
// the clock is what a companion should draw by).
//
// A reader checks Magic, Version and the block's size before it reads anything else.
#pragma once

#include "k3/sequence_lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace note_feed {

constexpr const char* EnvironmentName = "KADENZO_NOTE_FEED"; // the block's shm_open name
constexpr const char* NamePrefix = "/kadenzo-notes."; // then the writer's pid, ".", random hex
constexpr uint32_t Magic = 0x464E334B;                // "K3NF"
constexpr uint32_t Version = 2;                       // 2: the song's length
constexpr uint32_t SlotCount = 4096; // a power of two: seconds of the densest music
constexpr int Channels = 16;
constexpr int Keys = 128;
constexpr int DrumChannel = 9; // channel 10 as musicians count
constexpr std::size_t NameSize = 96;
constexpr std::size_t RootSize = 512;

enum class EventKind : uint8_t {
    Message = 1, // a channel message
    Cut = 2,     // everything stops sounding: a stop, or the start of another song
};

struct Event {
    uint64_t frame = 0;
    EventKind kind = EventKind::Message;
    uint8_t status = 0, data1 = 0, data2 = 0;
};

struct Slot {
    std::atomic<uint64_t> stamp; // n + 1 once event n is whole here; 0 while it is written
    std::atomic<uint64_t> frame;
    std::atomic<uint32_t> word; // kind << 24 | status << 16 | data1 << 8 | data2
};

using sequence_lock::ReadLocked;
using sequence_lock::SequenceLock;
using sequence_lock::WriteLocked;

struct ClockPart {
    SequenceLock lock;
    std::atomic<uint64_t> frame;
    std::atomic<int64_t> heardNanos; // CLOCK_MONOTONIC when `frame` is heard; 0: no clock yet
};

enum class SongState : uint32_t { None = 0, Playing = 1, Ended = 2 };

struct SongPart {
    SequenceLock lock;
    std::atomic<uint32_t> serial; // 1 for the first song this driver played, then 2, ...
    std::atomic<uint32_t> state;  // SongState
    std::atomic<uint64_t> startFrame;
    std::atomic<uint64_t> endFrame; // once Ended
    std::atomic<uint32_t> place;    // 1-based place in the playlist; 0 when not from one
    std::atomic<uint32_t> count;    // entries of that playlist
    std::atomic<uint32_t> bpm;      // the tempo and meter in force from tempoFrame on
    std::atomic<uint32_t> beatsPerBar;
    std::atomic<uint32_t> clocksPerBeat;
    std::atomic<uint64_t> tempoFrame;
    std::atomic<char> name[NameSize];   // NUL-terminated
    std::atomic<uint64_t> lengthFrames; // how long the song plays; 0 when not known
};

struct TablePart {
    SequenceLock lock;
    std::atomic<uint64_t> written; // events written so far: the number of the next one
    std::atomic<uint8_t> program[Channels];
    std::atomic<uint8_t> velocity[Channels][Keys]; // 0: not sounding
    std::atomic<uint64_t> onFrame[Channels][Keys];
};

struct Block {
    std::atomic<uint32_t> magic; // written last, once the rest is ready
    uint32_t version;
    uint32_t size; // sizeof(Block) of the writer
    uint32_t sampleRate;
    // The Windows root of the saver that writes it, NUL-terminated (empty when unknown), fixed
    // before magic is written: a companion started by a copy of the saver that does not play
    // (one per monitor under a saver framework) finds the feed of the copy that does by it.
    char root[RootSize];
    ClockPart clock;
    SongPart song;
    TablePart table;
    Slot slots[SlotCount];
};

// Atomics in memory shared between processes must not need a lock of their own.
static_assert(std::atomic<uint64_t>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free &&
              std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<uint8_t>::is_always_lock_free && std::atomic<char>::is_always_lock_free);

// ---- The reader's side ----

enum class Fit { Ok, TooSmall, NotAFeed, OtherVersion };

// Whether `size` bytes at `memory` hold a feed this reader can read.
inline Fit Check(const void* memory, std::size_t size) {
    if (memory == nullptr || size < sizeof(Block)) {
        // Even a block of another version starts with magic and version.
        if (memory != nullptr && size >= 8) {
            const auto* block = static_cast<const Block*>(memory);
            if (block->magic.load(std::memory_order_acquire) == Magic &&
                block->version != Version) {
                return Fit::OtherVersion;
            }
        }
        return Fit::TooSmall;
    }
    const auto* block = static_cast<const Block*>(memory);
    if (block->magic.load(std::memory_order_acquire) != Magic) {
        return Fit::NotAFeed;
    }
    if (block->version != Version || block->size != sizeof(Block)) {
        return Fit::OtherVersion;
    }
    return Fit::Ok;
}

struct ClockReading {
    uint64_t frame = 0;
    int64_t heardNanos = 0; // 0: the writer has no clock yet
    uint32_t sampleRate = 0;

    bool Known() const { return heardNanos != 0 && sampleRate != 0; }
    // When `at` is heard, on CLOCK_MONOTONIC.
    int64_t HeardNanos(uint64_t at) const {
        const int64_t frames = static_cast<int64_t>(at) - static_cast<int64_t>(frame);
        return heardNanos + frames * 1'000'000'000 / static_cast<int64_t>(sampleRate);
    }
    // The frame heard at `nanos`.
    uint64_t FrameAt(int64_t nanos) const {
        const int64_t frames =
            (nanos - heardNanos) * static_cast<int64_t>(sampleRate) / 1'000'000'000;
        const int64_t at = static_cast<int64_t>(frame) + frames;
        return at < 0 ? 0 : static_cast<uint64_t>(at);
    }
};

struct SongReading {
    uint32_t serial = 0; // 0: no song has started
    SongState state = SongState::None;
    uint64_t startFrame = 0, endFrame = 0;
    uint32_t place = 0, count = 0;
    uint32_t bpm = 0, beatsPerBar = 0, clocksPerBeat = 0;
    uint64_t tempoFrame = 0;
    std::string name;
    uint64_t lengthFrames = 0;
};

// What sounds, as of event number `written`.
struct TableReading {
    uint64_t written = 0;
    uint8_t program[Channels] = {};
    uint8_t velocity[Channels][Keys] = {};
    uint64_t onFrame[Channels][Keys] = {};
};

inline Event Decode(uint64_t frame, uint32_t word) {
    Event e;
    e.frame = frame;
    e.kind = static_cast<EventKind>(word >> 24);
    e.status = static_cast<uint8_t>(word >> 16);
    e.data1 = static_cast<uint8_t>(word >> 8);
    e.data2 = static_cast<uint8_t>(word);
    return e;
}

inline uint32_t Encode(const Event& e) {
    return static_cast<uint32_t>(e.kind) << 24 | static_cast<uint32_t>(e.status) << 16 |
           static_cast<uint32_t>(e.data1) << 8 | e.data2;
}

// One reader's place in a block that Check found fit. It only reads the block.
class Reader {
  public:
    explicit Reader(const Block& block) : block_(block) {}

    ClockReading Clock() const {
        ClockReading c;
        c.sampleRate = block_.sampleRate;
        ReadLocked(block_.clock.lock, [&] {
            c.frame = block_.clock.frame.load(std::memory_order_relaxed);
            c.heardNanos = block_.clock.heardNanos.load(std::memory_order_relaxed);
        });
        return c;
    }

    // False while the writer is changing the song over and over (try again on the next frame).
    bool Song(SongReading& s) const {
        char name[NameSize];
        const SongPart& p = block_.song;
        const bool whole = ReadLocked(p.lock, [&] {
            s.serial = p.serial.load(std::memory_order_relaxed);
            s.state = static_cast<SongState>(p.state.load(std::memory_order_relaxed));
            s.startFrame = p.startFrame.load(std::memory_order_relaxed);
            s.endFrame = p.endFrame.load(std::memory_order_relaxed);
            s.place = p.place.load(std::memory_order_relaxed);
            s.count = p.count.load(std::memory_order_relaxed);
            s.bpm = p.bpm.load(std::memory_order_relaxed);
            s.beatsPerBar = p.beatsPerBar.load(std::memory_order_relaxed);
            s.clocksPerBeat = p.clocksPerBeat.load(std::memory_order_relaxed);
            s.tempoFrame = p.tempoFrame.load(std::memory_order_relaxed);
            s.lengthFrames = p.lengthFrames.load(std::memory_order_relaxed);
            for (std::size_t i = 0; i < NameSize; ++i) {
                name[i] = p.name[i].load(std::memory_order_relaxed);
            }
        });
        if (whole) {
            name[NameSize - 1] = 0;
            s.name = name;
        }
        return whole;
    }

    // Hands each event written since the last call to onEvent, in order. When the reader is new,
    // or the writer has overwritten events it had not read yet, it first takes the table of what
    // sounds and hands that to onTable, then goes on from there. False when neither could be
    // read whole this time (the writer was busy throughout); nothing is lost by trying again.
    template <typename OnTable, typename OnEvent> bool Poll(OnTable onTable, OnEvent onEvent) {
        // Each start from the table may be overtaken again by a writer that runs far ahead; a
        // few starts a call are tried, and the next call goes on, so that no such writer can
        // hold a reader in this call or grow its stack.
        for (int start = 0; start < StartsPerPoll; ++start) {
            if (!placed_ && !TakeTable(onTable)) {
                return false;
            }
            if (ReadEvents(onEvent)) {
                return true;
            }
            placed_ = false;
            ++overtaken_;
        }
        return false;
    }

    // How often this reader fell so far behind that it started again from the table.
    uint64_t Overtaken() const { return overtaken_; }

  private:
    static constexpr int StartsPerPoll = 4;

    // The events from next_ to what is written; false when the writer overtook the reader.
    template <typename OnEvent> bool ReadEvents(OnEvent& onEvent) {
        const uint64_t written = block_.table.written.load(std::memory_order_acquire);
        while (next_ < written) {
            const Slot& slot = block_.slots[next_ % SlotCount];
            const uint64_t stamp = slot.stamp.load(std::memory_order_acquire);
            if (stamp != next_ + 1) {
                return false; // the slot holds a later event, or is being filled with one
            }
            const uint64_t frame = slot.frame.load(std::memory_order_relaxed);
            const uint32_t word = slot.word.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.stamp.load(std::memory_order_relaxed) != stamp) {
                return false;
            }
            onEvent(Decode(frame, word));
            ++next_;
        }
        return true;
    }

    template <typename OnTable> bool TakeTable(OnTable onTable) {
        TableReading t;
        const TablePart& p = block_.table;
        const bool whole = ReadLocked(p.lock, [&] {
            t.written = p.written.load(std::memory_order_relaxed);
            for (int c = 0; c < Channels; ++c) {
                t.program[c] = p.program[c].load(std::memory_order_relaxed);
                for (int k = 0; k < Keys; ++k) {
                    t.velocity[c][k] = p.velocity[c][k].load(std::memory_order_relaxed);
                    t.onFrame[c][k] = p.onFrame[c][k].load(std::memory_order_relaxed);
                }
            }
        });
        if (!whole) {
            return false;
        }
        onTable(t);
        next_ = t.written;
        placed_ = true;
        return true;
    }

    const Block& block_;
    uint64_t next_ = 0;
    bool placed_ = false;
    uint64_t overtaken_ = 0;
};

} // namespace note_feed
