// Faults the song readers meet in a file and read past: each ends the track where it stands, or
// is read in the one way that keeps the rest of the file usable, and is counted. At the end of
// the song one line says what was met, so that a song that plays short says why.
#pragma once

#include "songfiles/song_file.h"

#include <cstdint>

struct SongReadDefects {
    uint32_t chunkEndsInEvent = 0;    // a track's chunk ends inside an event: the track ends there
    uint32_t fileEndsInChunk = 0;     // the file ends before the track's chunk does: it ends there
    uint32_t longVarLen = 0;          // a variable-length number of more than four bytes
    uint32_t dataWithoutStatus = 0;   // a data byte with no running status: the track ends there
    uint32_t eventPastChunk = 0;      // an event's data would run past its chunk: the track ends
    uint32_t partialRecordChunks = 0; // an own-kind chunk ends in a part of a record: not read

    uint32_t Total() const {
        return chunkEndsInEvent + fileEndsInChunk + longVarLen + dataWithoutStatus +
               eventPastChunk + partialRecordChunks;
    }
};

// The defects of the song being loaded and played.
extern SongReadDefects ReadDefects;

// A new song starts with none.
void ClearReadDefects();
// Says in one line what the song's readers met, if anything, and starts afresh.
void ReportReadDefects(SongProblemReporter report);
