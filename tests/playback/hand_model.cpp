/*
 * Fills the scheduler's global song model straight from vectors, without a song file. BeginSong
 * empties the model and has to come first; the list and window setters then copy their entries
 * into global memory blocks and leave the handles in TrackSlot heads, where the scheduler finds
 * them.
 */
#include "hand_model.h"

#include "playback/playback.h"
#include "playback/scheduler.h"
#include "songfiles/song_file.h"
#include "songfiles/tempo_meter_lists.h"
#include "win16.h"

#include <cstring>

namespace hand_model {

namespace {

template <typename Record> HGLOBAL BlockOf(const std::vector<Record>& records) {
    const DWORD bytes = static_cast<DWORD>(records.size() * sizeof(Record));
    // A moveable block of zero bytes would come back discarded and could not be locked, so an
    // empty window still gets one byte.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes == 0 ? 1 : bytes);
    void* data = GlobalLock(block);
    if (!records.empty()) {
        std::memcpy(data, records.data(), bytes);
    }
    GlobalUnlock(block);
    return block;
}

template <typename Entry>
void SetList(TrackSlot& head, uint32_t& count, const std::vector<Entry>& entries) {
    // Setting a list twice replaces it, so the old block is freed before its handle is
    // overwritten.
    if (head.hEvents != 0) {
        GlobalFree(head.hEvents);
    }
    head = TrackSlot{};
    count = static_cast<uint32_t>(entries.size());
    if (entries.empty()) {
        head.nextTime = NoFurtherTime;
        return;
    }
    head.hEvents = BlockOf(entries);
    // Due at 0 whatever the first entry's own time is, unlike a window, which waits for
    // events[0].time.
    head.nextTime = 0;
}

template <typename Event>
void PutWindow(uint16_t slot, const std::vector<Event>& events, uint32_t bytesLeft) {
    TrackSlot& track = TrackTable[slot];
    track = TrackSlot{};
    track.hEvents = BlockOf(events);
    track.eventCount = static_cast<uint16_t>(events.size());
    track.nextTime = events.empty() ? NoFurtherTime : events[0].time;
    track.bytesLeft = bytesLeft;
    // The count only grows: slot 3 in an empty table makes it 4, and filling slot 1 afterwards
    // leaves it at 4.
    if (slot >= trackCount) {
        trackCount = static_cast<uint16_t>(slot + 1);
    }
}

} // namespace

void BeginSong(int16_t songType) {
    // Must come before the loop, which wipes the block handles.
    ReleaseSongModel();
    for (TrackSlot& record : TrackTable) {
        record = TrackSlot{};
    }
    trackCount = 0;
    tempoCount = 0;
    meterCount = 0;
    TempoList().nextTime = NoFurtherTime;
    MeterList().nextTime = NoFurtherTime;
    SongType = songType;
    SongClock = 0;
    StreamingActive = 1;
    NoteOffCount = 0;
    MeterPending = 0;
    BeatClocks = 0;
}

void SetTempoList(const std::vector<TempoEntry>& entries) {
    SetList(TempoList(), tempoCount, entries);
}
void SetMeterList(const std::vector<MeterEntry>& entries) {
    SetList(MeterList(), meterCount, entries);
}

void AddMidiWindow(const std::vector<MidiEvent>& events, uint32_t bytesLeft) {
    PutWindow(trackCount, events, bytesLeft);
}
void AddNoteWindow(const std::vector<NoteEvent>& events, uint32_t bytesLeft) {
    PutWindow(trackCount, events, bytesLeft);
}
void PutNoteWindow(uint16_t slot, const std::vector<NoteEvent>& events, uint32_t bytesLeft) {
    PutWindow(slot, events, bytesLeft);
}

} // namespace hand_model
