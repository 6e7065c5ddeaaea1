// The event scheduler: merges track windows, pending note-offs and the tempo and meter lists in
// time order into record pairs for the driver's two queues.
#pragma once

#include "common/error_codes.h"

#include <cstdint>

constexpr uint16_t NoteOffCapacity = 400;

#pragma pack(push, 1)
struct NoteOffEntry {
    uint32_t time;
    uint8_t note;
    uint8_t channel;
    uint8_t track;
};
#pragma pack(pop)
static_assert(sizeof(NoteOffEntry) == 7);

extern uint32_t SongClock;
extern uint8_t StreamingActive;
extern NoteOffEntry NoteOffQueue[NoteOffCapacity];
extern uint16_t NoteOffCount;
extern uint8_t MeterPending;
extern uint8_t BeatClocks;

// A song's first pass starts here: the clock at 0, streaming on, and nothing left pending that
// an earlier song queued.
void BeginSongSchedule();
// The song is over or abandoned: streaming stops and its pending note-offs go with it.
void EndSongSchedule();
ErrorCode ScheduleEvents();
