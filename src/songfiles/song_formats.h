// The one place that decides how a song of each kind is read: the byte order of its numbers, the
// chunks the loader reads by their tags, which reader fills its track windows, what its window
// records are, and whether its notes carry durations whose note-offs the scheduler queues. The
// loader and the scheduler both go through it.
#pragma once

#include "common/error_codes.h"
#include "songfiles/tempo_meter_lists.h"
#include "win16types.h"

#include <cstdint>
#include <span>

enum class SongFormat { StandardMidi, Composer, Tapedeck, None };

// What a window of a format's track holds.
enum class WindowRecords { MidiEvents, NoteEvents };

// A chunk the loader reads: a track, or a tempo or meter list read as its format says.
enum class ChunkRole { Track, List };
struct SongChunk {
    char tag[5];
    ChunkRole role;
    const ListFormat* list; // for a list
};

struct SongFormatReader {
    // Fills one track's window at the track's filePos; nullptr where no reader fills one.
    ErrorCode (*readWindow)(uint16_t track, HFILE file);
    WindowRecords records;
    // Notes with durations: their note-offs are queued by the scheduler, not read from the file.
    bool queuesNoteOffs;
    // The header's numbers and every chunk's length are big-endian, as Standard MIDI stores them;
    // else little-endian.
    bool bigEndian;
    // Event times are ticks of the header's division, and the tempo and meter come from the
    // tracks' own events, into lists made before the walk; else from the kind's list chunks.
    bool timedByDivision;
    // The chunks the loader reads; any other is walked past by its length. With
    // countsTracksOnly the header's chunk count counts the tracks alone.
    std::span<const SongChunk> chunks;
    bool countsTracksOnly;
};

// Every kind up to the last Standard MIDI one reads as Standard MIDI; a playlist or anything
// beyond the known kinds has no reader.
SongFormat SongFormatOf(int16_t songType);
const SongFormatReader& ReaderOf(SongFormat format);
