// What "Kadenzo Notes" knows of the music: the notes heard and sounding, each with its channel,
// key, velocity, instrument and the moments it starts and ends, on CLOCK_MONOTONIC; the song
// they belong to, its first sound, its length and its beat; each part's range of keys; and when
// that song ended. Filled from the note feed (k3/note_feed.h), kept apart from drawing so that
// it can be tested without a display.
#pragma once

#include "gm_programs.h"
#include "k3/note_feed.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace notes {

constexpr int64_t NanosPerSecond = 1'000'000'000;

struct Note {
    uint8_t channel = 0, key = 0, velocity = 0, program = 0;
    int64_t on = 0;  // heard at
    int64_t off = 0; // 0 while it sounds
};

struct SongShown {
    uint32_t serial = 0; // 0: none yet
    std::string name;
    uint32_t place = 0, count = 0;
    int64_t start = 0;      // heard at
    int64_t firstSound = 0; // its first note heard at; 0 before it
    int64_t length = 0;     // how long it plays; 0 when not known
    int64_t end = 0;        // 0 while it plays
};

// What one channel has played in this song: its lane stays while the song plays, as tall as the
// keys it has used.
struct Part {
    int64_t firstHeard = 0; // when its first note is heard; 0 before one is known
    bool SoundedBy(int64_t now) const { return firstHeard != 0 && firstHeard <= now; }
    uint8_t low = 127, high = 0; // the lowest and highest key struck
    bool kinds[DrumKinds] = {};  // of the drum channel: the kinds of drum struck
};

// From `start` on, a beat every `beatNanos` and a bar every `beatsPerBar` beats.
struct BeatGrid {
    int64_t start = 0;
    int64_t beatNanos = 0;
    uint32_t beatsPerBar = 4;
};

class NoteRoll {
  public:
    // How long a note is kept after it ended: what the picture can show.
    static constexpr int64_t HistoryNanos = 8 * NanosPerSecond;

    // What the feed says now: the clock, the song, and the events since the last call.
    void Follow(note_feed::Reader& reader, int64_t now);

    // For tests and for Follow: one event heard at `heard`, the table of a reader that (re)joins.
    void Apply(const note_feed::Event& event, int64_t heard);
    void Join(const note_feed::TableReading& table, const note_feed::ClockReading& clock);
    void SetSong(const note_feed::SongReading& song, const note_feed::ClockReading& clock);
    // Forgets notes that ended before now - HistoryNanos.
    void Forget(int64_t now);

    const std::deque<Note>& Notes() const { return notes_; }
    const SongShown& Song() const { return song_; }
    uint8_t Program(int channel) const { return program_[channel]; }
    const Part& PartOf(int channel) const { return parts_[channel]; }
    // The song's beat, in the order its tempo and meter changed; empty when it has none.
    const std::vector<BeatGrid>& Beats() const { return beats_; }

  private:
    void EndSounding(int channel, int key, int64_t at);
    void EndAll(int64_t at);
    void Struck(int channel, uint8_t key, int64_t heard);
    void FollowBeat(const note_feed::SongReading& song, const note_feed::ClockReading& clock);

    std::deque<Note> notes_; // in the order they started
    uint8_t program_[note_feed::Channels] = {};
    Part parts_[note_feed::Channels];
    SongShown song_;
    std::vector<BeatGrid> beats_;
    uint32_t beatSeen_[3] = {};  // the tempo and meter last read: bpm, beats, clocks
    uint64_t beatFrameSeen_ = 0; // and the frame they hold from
};

} // namespace notes
