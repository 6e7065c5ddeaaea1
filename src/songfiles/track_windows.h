// A track's window during play: its current event, and its refill from the song file once it is
// used up. The file is never kept open between refills: each reopens it by SongPath.
#pragma once

#include "common/error_codes.h"
#include "songfiles/song_model.h"

#include <cstdint>

// The current event of a window, copied out while its block is locked.
struct WindowEvent {
    bool noteOn = false; // a note of the own kinds, whose note-off is queued
    uint32_t duration = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t channel = 0;
    uint32_t followingTime = NoFurtherTime; // time of the event after it, when there is one
};

WindowEvent CurrentWindowEvent(const void* window, const TrackSlot& track);
// Whether the song being played queues its own note-offs (its notes carry durations).
bool SongQueuesNoteOffs();
// Fills the used-up window of track slot with its next events, with the reader of the song's
// kind; a track with no bytes left is marked finished instead.
ErrorCode RefillTrackWindow(uint16_t slot);
