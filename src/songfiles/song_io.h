// Checked file access for the song code and the other readers of files: every read must deliver
// all it asked for, and every seek must land where the caller's own count of the position says it
// should.
#pragma once

#include "common/error_codes.h"
#include "songfiles/byte_order.h"
#include "win16types.h"

#include <cstdint>

struct NoteEvent;
struct TrackSlot;

// Positions a seek can report: _llseek speaks in signed 32-bit offsets.
constexpr uint32_t MaxFilePosition = 0x7FFFFFFF;

// True when exactly count bytes came back.
[[nodiscard]] bool ReadExactly(HFILE file, void* buffer, UINT count);
// True when the file is now at position.
[[nodiscard]] bool SeekFromStart(HFILE file, uint32_t position);
// Moves expected on by count and seeks forward by as much; true when the file is now at expected.
// A move past what a seek can reach fails without seeking.
[[nodiscard]] bool SeekForward(HFILE file, uint32_t& expected, uint32_t count);
// The current position, or -1 when the file cannot say.
LONG CurrentPosition(HFILE file);

// Filling a window of note events from the track's place in the file, for the readers whose records
// are notes. OpenNoteWindow keeps the caller's position in callerPosition, seeks to the track and
// locks its window; CloseNoteWindow records the count events now in it, seeks back to the
// caller's position and unlocks the window.
ErrorCode OpenNoteWindow(HFILE file, const TrackSlot& slot, LONG& callerPosition,
                         NoteEvent*& window);
ErrorCode CloseNoteWindow(HFILE file, TrackSlot& slot, LONG callerPosition, const NoteEvent* window,
                          uint16_t count);
