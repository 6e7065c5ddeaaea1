// The one place that decides how a song of each kind is read: which reader fills its track
// windows, what its window records are, and whether its notes carry durations whose note-offs
// the scheduler queues. The loader and the scheduler both go through it.
#pragma once

#include "common/error_codes.h"
#include "win16types.h"

#include <cstdint>

enum class SongFormat { StandardMidi, Composer, Tapedeck, None };

// What a window of a format's track holds.
enum class WindowRecords { MidiEvents, NoteEvents };

struct SongFormatReader {
    // Fills one track's window at the track's filePos; nullptr where no reader fills one.
    ErrorCode (*readWindow)(uint16_t track, HFILE file);
    WindowRecords records;
    // Notes with durations: their note-offs are queued by the scheduler, not read from the file.
    bool queuesNoteOffs;
};

// Every kind up to the last Standard MIDI one reads as Standard MIDI; a playlist or anything
// beyond the known kinds has no reader.
SongFormat SongFormatOf(int16_t songType);
const SongFormatReader& ReaderOf(SongFormat format);
