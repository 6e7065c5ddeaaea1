// The driver's side of the note feed (k3/note_feed.h): the block of shared memory and its two
// writers. The thread that plays writes the events and the table of what sounds, and the clock;
// the program's thread writes the song. Neither ever waits, allocates or makes a system call
// once the block exists, so the audio thread may be the one that plays.
#pragma once

#include "k3/note_feed.h"

#include <cstdint>
#include <memory>
#include <string>

namespace k3 {

struct MidiMessage;

class NoteFeedWriter {
  public:
    // Writes into `block`, which it lays out anew; the block outlives the writer. `root` is the
    // saver's Windows root, cut to fit.
    NoteFeedWriter(note_feed::Block& block, uint32_t sampleRate, const std::string& root = {});

    // The thread that plays.
    void Message(uint64_t frame, uint8_t status, uint8_t data1, uint8_t data2);
    void Message(uint64_t frame, const MidiMessage& message);
    void Cut(uint64_t frame); // nothing sounds from `frame` on
    void Clock(uint64_t frame, int64_t heardNanos);
    // Before the thread that plays first writes: every moment told from then on is this much
    // later than heard, for a sound system that delays more than it reports.
    void SetVisualOffset(int64_t nanos) { visualOffsetNanos_ = nanos; }

    // The program's thread.
    struct SongStart {
        uint64_t frame = 0;
        std::string name;
        uint32_t place = 0, count = 0;
        uint32_t bpm = 0, beatsPerBar = 0, clocksPerBeat = 0;
        uint64_t lengthFrames = 0; // 0: not known
    };
    void BeginSong(const SongStart& start);
    void Tempo(uint64_t frame, uint8_t bpm);
    void Meter(uint64_t frame, uint8_t beatsPerBar, uint8_t clocksPerBeat);
    void EndSong(uint64_t frame);

  private:
    void Publish(const note_feed::Event& event);
    void Apply(const note_feed::Event& event); // to the table

    note_feed::Block& block_;
    uint64_t written_ = 0; // the thread that plays only
    uint32_t serial_ = 0;  // the program's thread only
    int64_t visualOffsetNanos_ = 0;
};

// The block in shared memory, named "/kadenzo-notes.<pid>.<random>" and made only where no such
// name was, readable by its owner only. The random part keeps other users from guessing the
// name; the pid tells a later start whose block a left one was (RemoveStale).
class SharedNoteFeed {
  public:
    // Null, with the reason on stderr, when no block can be made; the music plays without it.
    static std::unique_ptr<SharedNoteFeed> Create(uint32_t sampleRate, const std::string& root);
    // The same at a name of the caller's (tests); a name that is taken says so, unless
    // quietWhenTaken (the caller then tries another, errno being EEXIST).
    static std::unique_ptr<SharedNoteFeed> CreateNamed(const std::string& name, uint32_t sampleRate,
                                                       const std::string& root = {},
                                                       bool quietWhenTaken = false);
    ~SharedNoteFeed(); // unmaps and removes the name
    SharedNoteFeed(const SharedNoteFeed&) = delete;
    SharedNoteFeed& operator=(const SharedNoteFeed&) = delete;

    const std::string& Name() const { return name_; }
    NoteFeedWriter& Writer() { return *writer_; }

    // Removes the blocks of earlier saver processes of this user that ended without removing
    // their own (a crash, a kill), so /dev/shm does not fill with them over the months.
    static void RemoveStale();

  private:
    SharedNoteFeed() = default;
    std::string name_;
    note_feed::Block* block_ = nullptr;
    std::unique_ptr<NoteFeedWriter> writer_;
};

} // namespace k3
