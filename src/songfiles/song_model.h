// The song model: one window of decoded events per track, the tempo and meter lists, and the
// song-wide counters. Windows and lists are movable global memory blocks holding arrays of the
// packed records below; they are locked only while read or written.
#pragma once

#include "win16types.h"

#include <cstdint>

// Song time: 120ths of a quarter note, unsigned 32-bit; this value means "no further time".
constexpr uint32_t NoFurtherTime = 0xFFFFFFFF;
constexpr uint16_t TicksPerQuarter = 120;

constexpr uint16_t WindowEvents = 100; // events per track window
constexpr uint16_t MaxTracks = 63;     // track records the loader fills (0 to 62)
constexpr uint16_t TrackRecords = 64;  // records 0 to 63 are tracks
constexpr uint16_t TempoListHead = 64; // TrackTable record that heads the TempoList
constexpr uint16_t MeterListHead = 65; // TrackTable record that heads the MeterList
constexpr uint16_t TrackTableSize = 66;

struct TrackSlot {
    uint32_t nextTime;
    uint32_t runningTime;
    uint32_t filePos;
    uint32_t bytesLeft;
    uint16_t eventIndex;
    uint16_t eventCount;
    HGLOBAL hEvents;
    uint8_t runningStatus;
};

#pragma pack(push, 1)
struct MidiEvent {
    uint32_t time;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

struct NoteEvent {
    uint32_t time;
    uint32_t duration;
    uint8_t kind;
    uint8_t channel;
    uint8_t note;
    uint8_t velocity;
};

struct TempoEntry {
    uint32_t time;
    uint8_t status; // never written
    uint8_t bpm;
    uint8_t unused; // never written
};

struct MeterEntry {
    uint32_t time;
    uint8_t status; // never written
    uint8_t numerator;
    uint8_t denominator;
};
#pragma pack(pop)

static_assert(sizeof(MidiEvent) == 7);
static_assert(sizeof(NoteEvent) == 12);
static_assert(sizeof(TempoEntry) == 7);
static_assert(sizeof(MeterEntry) == 7);

// Tempo and meter entries are alike in size, so the blocks of both lists are counted in this.
constexpr DWORD ListEntrySize = sizeof(TempoEntry);
static_assert(sizeof(MeterEntry) == ListEntrySize);

extern TrackSlot TrackTable[TrackTableSize];
extern uint16_t trackCount;
extern uint16_t division;
extern uint8_t trackChannel[TrackRecords];

inline TrackSlot& TempoList() {
    return TrackTable[TempoListHead];
}
inline TrackSlot& MeterList() {
    return TrackTable[MeterListHead];
}
