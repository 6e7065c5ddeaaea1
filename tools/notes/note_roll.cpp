#include "note_roll.h"

#include "k3/midi.h"

#include <algorithm>

namespace notes {

void NoteRoll::EndSounding(int channel, int key, int64_t at) {
    // The latest unended note of that key is the one a note-off ends.
    for (auto it = notes_.rbegin(); it != notes_.rend(); ++it) {
        if (it->channel == channel && it->key == key && it->off == 0) {
            // An end at or before the start becomes one nanosecond after it, so an ended note has
            // a length above zero: on 500 and at 500 give off 501.
            it->off = at > it->on ? at : it->on + 1;
            return;
        }
    }
}

void NoteRoll::EndAll(int64_t at) {
    for (Note& note : notes_) {
        if (note.off == 0) {
            note.off = at > note.on ? at : note.on + 1;
        }
    }
}

void NoteRoll::Struck(int channel, uint8_t key, int64_t heard) {
    Part& part = parts_[channel];
    // The feed tells of a note a moment before it is heard; its lane waits for the sound.
    if (part.firstHeard == 0 || heard < part.firstHeard) {
        part.firstHeard = heard;
    }
    part.low = std::min(part.low, key);
    part.high = std::max(part.high, key);
    if (channel == note_feed::DrumChannel) {
        part.kinds[static_cast<int>(KindOfDrum(key))] = true;
    }
    if (song_.serial != 0 && song_.firstSound == 0 && heard >= song_.start) {
        song_.firstSound = heard;
    }
}

void NoteRoll::Apply(const note_feed::Event& event, int64_t heard) {
    if (event.kind == note_feed::EventKind::Cut) {
        EndAll(heard);
        for (uint8_t& program : program_) {
            program = 0;
        }
        return;
    }
    if (event.kind != note_feed::EventKind::Message) {
        return;
    }
    const int channel = midi::Channel(event.status);
    const uint8_t key = event.data1 & 0x7F;
    switch (midi::Kind(event.status)) {
    case midi::NoteOn:
        if (event.data2 != 0) {
            EndSounding(channel, key, heard); // a key struck again ends its last note
            notes_.push_back(
                {static_cast<uint8_t>(channel), key, event.data2, program_[channel], heard, 0});
            Struck(channel, key, heard);
            break;
        }
        [[fallthrough]];
    case midi::NoteOff:
        EndSounding(channel, key, heard);
        break;
    case midi::ProgramChange:
        program_[channel] = event.data1 & 0x7F;
        break;
    case midi::ControlChange:
        if (event.data1 == midi::ControlAllSoundOff || event.data1 == midi::ControlAllNotesOff) {
            for (Note& note : notes_) {
                if (note.channel == channel && note.off == 0) {
                    note.off = heard > note.on ? heard : note.on + 1;
                }
            }
        }
        break;
    default:
        break;
    }
}

void NoteRoll::Join(const note_feed::TableReading& table, const note_feed::ClockReading& clock) {
    // What we thought sounded gives way to what the table says sounds.
    const int64_t now = clock.Known() ? clock.HeardNanos(clock.frame) : 0;
    EndAll(now);
    for (int c = 0; c < note_feed::Channels; ++c) {
        program_[c] = table.program[c];
        for (int k = 0; k < note_feed::Keys; ++k) {
            if (table.velocity[c][k] != 0 && clock.Known()) {
                notes_.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(k),
                                  table.velocity[c][k], table.program[c],
                                  clock.HeardNanos(table.onFrame[c][k]), 0});
                Struck(c, static_cast<uint8_t>(k), notes_.back().on);
            }
        }
    }
}

void NoteRoll::SetSong(const note_feed::SongReading& song, const note_feed::ClockReading& clock) {
    if (song.serial == 0 || !clock.Known()) {
        return;
    }
    if (song.serial != song_.serial) {
        song_ = {};
        song_.serial = song.serial;
        song_.name = song.name;
        song_.place = song.place;
        song_.count = song.count;
        song_.start = clock.HeardNanos(song.startFrame);
        if (song.lengthFrames != 0) {
            song_.length = clock.HeardNanos(song.startFrame + song.lengthFrames) - song_.start;
        }
        for (Part& part : parts_) {
            part = {};
        }
        beats_.clear();
        beatFrameSeen_ = 0;
        for (uint32_t& seen : beatSeen_) {
            seen = 0;
        }
        // A note of the new song may already sound (a reader that joins late).
        for (const Note& note : notes_) {
            if (note.off == 0 && note.on >= song_.start) {
                Struck(note.channel, note.key, note.on);
            }
        }
    }
    if (song.state == note_feed::SongState::Ended && song_.end == 0) {
        song_.end = clock.HeardNanos(song.endFrame);
    }
    FollowBeat(song, clock);
}

// The feed holds the tempo and meter in force from one frame on; each change it shows starts a
// grid of its own, and the grids before it are kept for the beats still on the screen.
void NoteRoll::FollowBeat(const note_feed::SongReading& song,
                          const note_feed::ClockReading& clock) {
    const uint32_t seen[3] = {song.bpm, song.beatsPerBar, song.clocksPerBeat};
    if (song.bpm == 0 ||
        (std::equal(seen, seen + 3, beatSeen_) && song.tempoFrame == beatFrameSeen_)) {
        return;
    }
    std::copy(seen, seen + 3, beatSeen_);
    beatFrameSeen_ = song.tempoFrame;
    // The metronome's beat is clocksPerBeat MIDI clocks, 24 of them to the quarter note.
    constexpr uint32_t ClocksPerQuarter = 24;
    const uint32_t clocks = song.clocksPerBeat != 0 ? song.clocksPerBeat : ClocksPerQuarter;
    BeatGrid grid;
    grid.start = clock.HeardNanos(song.tempoFrame);
    grid.beatNanos = static_cast<int64_t>(60 * NanosPerSecond) * clocks /
                     (static_cast<int64_t>(song.bpm) * ClocksPerQuarter);
    grid.beatsPerBar = song.beatsPerBar != 0 ? song.beatsPerBar : 4;
    while (!beats_.empty() && beats_.back().start >= grid.start) {
        beats_.pop_back(); // replaced by what now holds from there on
    }
    beats_.push_back(grid);
    constexpr std::size_t MostGrids = 256; // far more than a screen shows
    if (beats_.size() > MostGrids) {
        beats_.erase(beats_.begin());
    }
}

void NoteRoll::Forget(int64_t now) {
    // Stops at the first note that still sounds or is recent, so an ended note behind it stays
    // until that one goes.
    while (!notes_.empty() && notes_.front().off != 0 && notes_.front().off < now - HistoryNanos) {
        notes_.pop_front();
    }
    // A note that never ends (a lost note-off) is kept only as long as the picture could show it.
    constexpr std::size_t MostNotes = 20000;
    while (notes_.size() > MostNotes) {
        notes_.pop_front();
    }
}

void NoteRoll::Follow(note_feed::Reader& reader, int64_t now) {
    const note_feed::ClockReading clock = reader.Clock();
    if (!clock.Known()) {
        return;
    }
    note_feed::SongReading song;
    if (reader.Song(song)) {
        SetSong(song, clock);
    }
    reader.Poll(
        [&](const note_feed::TableReading& table) { Join(table, clock); },
        [&](const note_feed::Event& event) { Apply(event, clock.HeardNanos(event.frame)); });
    Forget(now);
}

} // namespace notes
