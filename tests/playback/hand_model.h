// A song model set up by hand, as LoadSong would leave it, so that scheduler tests show exactly
// which windows, lists and pending note-offs they start from.
#pragma once

#include "songfiles/song_model.h"

#include <cstdint>
#include <vector>

namespace hand_model {

// Frees whatever an earlier test left, empties the table and both lists, and puts the
// scheduler at the start of a song of the given kind: SongClock 0, StreamingActive 1.
void BeginSong(int16_t songType);

// Lists with these entries, heads at entry 0 due at time 0. An empty list leaves its head used up.
void SetTempoList(const std::vector<TempoEntry>& entries);
void SetMeterList(const std::vector<MeterEntry>& entries);

// A track window at slot trackCount (or at the given slot, with empty slots before it).
void AddMidiWindow(const std::vector<MidiEvent>& events, uint32_t bytesLeft = 0);
void AddNoteWindow(const std::vector<NoteEvent>& events, uint32_t bytesLeft = 0);
void PutNoteWindow(uint16_t slot, const std::vector<NoteEvent>& events, uint32_t bytesLeft = 0);

constexpr NoteEvent Note(uint32_t time, uint32_t duration, uint8_t channel, uint8_t note,
                         uint8_t velocity = 100, uint8_t kind = 0x90) {
    return NoteEvent{time, duration, kind, channel, note, velocity};
}

} // namespace hand_model
