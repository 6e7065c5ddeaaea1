// The pieces that the scheduler's passes are built from, shared between its files and nothing
// else: the record pairs sent to the driver, the note-off queue's insertion and removal, and the
// list heads.
#pragma once

#include "common/error_codes.h"
#include "songfiles/song_model.h"
#include "win16types.h"

#include <cstdint>

// ---- Record pairs (record_pairs.cpp) --------------------------------------------------------

// One track record and one conductor record with the same timing byte, track record first.
void QueueRecordPair(DWORD trackRecord, WORD track, DWORD conductorRecord);
void QueueTrackItem(BYTE timing, BYTE status, BYTE data1, BYTE data2, WORD track);
void QueueConductorItem(BYTE timing, BYTE command, BYTE value);
void QueueFiller();
// The end of the song: conductor record first, the one pair that goes out in that order.
void QueueEndOfSongPair();
// After a failure: track record first, as every other pair.
void QueueStopPair();

// ---- Note-off queue (note_off_queue.cpp) ----------------------------------------------------

bool NoteOffQueueFull();
// Keeps the queue in time order; among equal times the newest entry stands first. The caller
// makes sure there is room.
void InsertNoteOff(uint32_t time, uint8_t note, uint8_t channel, uint8_t track);
void RemoveFirstNoteOff();

// ---- List heads (list_heads.cpp) ------------------------------------------------------------

// A head whose list is used up carries NoFurtherTime and is never selected again, unless an
// entry is appended behind it.
bool ListHeadArmed(const TrackSlot& head);
// Steps the head to its next entry while the list's block is locked at entries.
void AdvanceListHead(TrackSlot& head, const void* entries, uint32_t entryCount);
// Takes up entries that a refill appended behind a used-up head. 0 or ErrorLockingMemory.
ErrorCode RearmListHead(TrackSlot& head, uint32_t entryCount);
