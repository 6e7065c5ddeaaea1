/*
 * Turns the note feed into a list of notes with start and end times. Follow drives it: it takes
 * one clock reading, hands the song to SetSong, lets the reader deliver tables to Join and events
 * to Apply, and finishes with Forget, which trims the list. A note is added with off at 0 and
 * counts as sounding until an end time replaces that 0, so the code that ends notes looks for off
 * == 0 and leaves notes already ended alone.
 */
#include "note_roll.h"

#include "k3/midi.h"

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
            break;
        }
        // In MIDI a note-on with velocity 0 means note-off.
        [[fallthrough]];
    case midi::NoteOff:
        EndSounding(channel, key, heard);
        break;
    case midi::ProgramChange:
        // Only notes struck later take the new program; each note keeps the one it started with.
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
    // This must come before the table's notes are added, or they would be ended as well. With no
    // known clock the programs are still taken over, but no notes are added.
    EndAll(now);
    for (int c = 0; c < note_feed::Channels; ++c) {
        program_[c] = table.program[c];
        for (int k = 0; k < note_feed::Keys; ++k) {
            if (table.velocity[c][k] != 0 && clock.Known()) {
                notes_.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(k),
                                  table.velocity[c][k], table.program[c],
                                  clock.HeardNanos(table.onFrame[c][k]), 0});
            }
        }
    }
}

void NoteRoll::SetSong(const note_feed::SongReading& song, const note_feed::ClockReading& clock) {
    if (song.serial == 0 || !clock.Known()) {
        return;
    }
    if (song.serial != song_.serial) {
        // Clearing the record puts end back to 0, so the check below can set the new song's end,
        // even from this same reading.
        song_ = {};
        song_.serial = song.serial;
        song_.name = song.name;
        song_.place = song.place;
        song_.count = song.count;
        song_.start = clock.HeardNanos(song.startFrame);
    }
    if (song.state == note_feed::SongState::Ended && song_.end == 0) {
        song_.end = clock.HeardNanos(song.endFrame);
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
