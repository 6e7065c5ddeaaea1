// The song's tempo and meter lists: the blocks behind the TempoList and MeterList heads and the
// count of entries in each. Loading a song makes and fills them, a Standard MIDI refill grows
// them, and the scheduler reads them; every change to a list or its count is made here.
#pragma once

#include "common/error_codes.h"
#include "songfiles/song_model.h"
#include "win16types.h"

#include <cstdint>

extern uint32_t tempoCount;
extern uint32_t meterCount;

enum class ListKind { Tempo, Meter };

// How one record of an own-kind list chunk becomes a list entry.
enum class ListSource { Composer, Tapedeck };

struct ListFormat {
    ListKind kind;
    ListSource source;
    uint32_t recordSize;
};

constexpr ListFormat ComposerTempo{ListKind::Tempo, ListSource::Composer, 11};
constexpr ListFormat ComposerMeter{ListKind::Meter, ListSource::Composer, 10};
constexpr ListFormat TapedeckTempo{ListKind::Tempo, ListSource::Tapedeck, 6};
constexpr ListFormat TapedeckMeter{ListKind::Meter, ListSource::Tapedeck, 12};

// A load starts with both heads at their first entry and no entry counted, so that a song without
// list chunks still starts both lists at their first entry.
void ResetSongLists();
// Standard MIDI songs start each list with a block of one entry's room, grown as tracks give
// tempo changes and time signatures.
ErrorCode NewMidiLists();
// Reads a list chunk of length bytes at the file's position pos (which it moves on) into the list
// of its kind, replacing the block of an earlier chunk of the same kind: the later list wins.
ErrorCode ReadListChunk(HFILE file, uint32_t& pos, uint32_t length, const ListFormat& format);
// Appends one entry behind the last, growing the list's block.
ErrorCode AppendTempoEntry(uint32_t time, uint8_t bpm);
ErrorCode AppendMeterEntry(uint32_t time, uint8_t numerator, uint8_t denominator);
// A list the song left empty gets the default entry at time 0: 4/4, 120 beats a minute.
ErrorCode AddDefaultListEntries();
// MIDI clocks per metronome beat for a time signature's note value.
uint8_t BeatClocksFor(uint8_t denominator);
