// The event scheduler: each pass picks the earliest of the track windows' current events, the
// first pending note-off and the next tempo and meter entries, and hands it to the driver as one
// record pair, until either of the driver's queues is full or the song's data ends.
#include "driver/music_driver.h"
#include "k3/driver_abi.h"
#include "k3/midi.h"
#include "playback/scheduler.h"
#include "playback/scheduler_internals.h"
#include "songfiles/song_model.h"
#include "songfiles/tempo_meter_lists.h"
#include "songfiles/track_windows.h"
#include "win16.h"

#include <cstring>

uint32_t SongClock;
uint8_t StreamingActive;
uint8_t MeterPending;
uint8_t BeatClocks;

using namespace driver_abi;

namespace {

constexpr uint8_t NoteOffStatus = midi::NoteOn; // a note-off goes out as a note-on of velocity 0

enum class ItemKind { EndOfSong, TempoList, MeterList, NoteOff, Track };

struct Item {
    ItemKind kind;
    uint32_t time;
    uint16_t slot;
};

Item SelectItem() {
    Item item{ItemKind::Track, NoFurtherTime, 0};
    bool haveItem = false;
    if (SongQueuesNoteOffs() && NoteOffCount > 0) {
        item = {ItemKind::NoteOff, NoteOffQueue[0].time, 0};
        haveItem = true;
    }
    bool anyLive = false;
    // The loader fills at most 63 records; the bound keeps the scan inside the track records
    // whatever the count says.
    const uint16_t tracks = trackCount < TrackRecords ? trackCount : TrackRecords;
    for (uint16_t slot = 0; slot < tracks; ++slot) {
        const TrackSlot& track = TrackTable[slot];
        if (track.eventCount == 0) {
            continue;
        }
        // An event stamped at the very last song time still has to go out before the end.
        if (!anyLive && !haveItem) {
            item = {ItemKind::Track, track.nextTime, slot};
            haveItem = true;
        } else if (track.nextTime < item.time) {
            item = {ItemKind::Track, track.nextTime, slot};
        }
        anyLive = true;
    }
    if (!anyLive && NoteOffCount == 0) {
        return {ItemKind::EndOfSong, 0, 0};
    }
    if (!haveItem) {
        // Only note-offs are left, and the song's kind does not use them: play them out all the
        // same, rather than leave notes sounding.
        item = {ItemKind::NoteOff, NoteOffQueue[0].time, 0};
    }
    // At equal times the meter change goes first, then the tempo change, then the rest.
    if (ListHeadArmed(TempoList()) && TempoList().nextTime <= item.time) {
        item = {ItemKind::TempoList, TempoList().nextTime, 0};
    }
    if (ListHeadArmed(MeterList()) && MeterList().nextTime <= item.time) {
        item = {ItemKind::MeterList, MeterList().nextTime, 0};
    }
    return item;
}

ErrorCode HandOverTempo(BYTE timing) {
    TrackSlot& head = TempoList();
    const void* entries = GlobalLock(head.hEvents);
    if (entries == nullptr) {
        return ErrorLockingMemory;
    }
    TempoEntry entry;
    std::memcpy(&entry, static_cast<const TempoEntry*>(entries) + head.eventIndex, sizeof entry);
    SongClock += timing;
    QueueConductorItem(timing, ConductorTempo, entry.bpm);
    AdvanceListHead(head, entries, tempoCount);
    GlobalUnlock(head.hEvents);
    return NoError;
}

ErrorCode HandOverMeter(BYTE timing) {
    TrackSlot& head = MeterList();
    const void* entries = GlobalLock(head.hEvents);
    if (entries == nullptr) {
        MeterPending = 0;
        return ErrorLockingMemory;
    }
    MeterEntry entry;
    std::memcpy(&entry, static_cast<const MeterEntry*>(entries) + head.eventIndex, sizeof entry);
    SongClock += timing;
    QueueConductorItem(timing, ConductorBeatsPerBar, entry.numerator);
    BeatClocks = BeatClocksFor(entry.denominator);
    AdvanceListHead(head, entries, meterCount);
    GlobalUnlock(head.hEvents);
    // The clocks-per-beat record follows in the next pass, after the driver has been asked
    // whether it takes more.
    MeterPending = 1;
    return NoError;
}

void HandOverNoteOff(BYTE timing) {
    const NoteOffEntry entry = NoteOffQueue[0];
    QueueTrackItem(timing, static_cast<BYTE>(NoteOffStatus | entry.channel), entry.note, 0,
                   entry.track);
    RemoveFirstNoteOff();
    SongClock += timing;
}

ErrorCode RefillTrack(uint16_t slot) {
    ErrorCode code = RefillTrackWindow(slot);
    if (code != NoError) {
        return code;
    }
    // A Standard MIDI refill may have appended tempo or meter entries behind a head that had
    // already used up its list; without this, every tempo change after a format 0 track's first
    // window would be lost.
    code = RearmListHead(TempoList(), tempoCount);
    if (code == NoError) {
        code = RearmListHead(MeterList(), meterCount);
        if (code != NoError) {
            MeterPending = 0;
        }
    }
    return code;
}

ErrorCode HandOverTrackEvent(uint16_t slot, BYTE timing) {
    TrackSlot& track = TrackTable[slot];
    const void* window = GlobalLock(track.hEvents);
    if (window == nullptr) {
        return ErrorLockingMemory;
    }
    const WindowEvent ev = CurrentWindowEvent(window, track);
    GlobalUnlock(track.hEvents);

    if (ev.noteOn && NoteOffQueueFull()) {
        // No room for this note's note-off: end the earliest pending note now instead, so that
        // no note is left sounding. The note-on is taken up again by the next pass.
        HandOverNoteOff(timing);
        return NoError;
    }
    QueueTrackItem(timing, ev.status, ev.data1, ev.data2, slot);
    SongClock += timing;
    if (ev.noteOn) {
        // Measured from when the note goes out, which for a late note is later than its time.
        InsertNoteOff(SongClock + ev.duration, ev.data1, ev.channel, static_cast<uint8_t>(slot));
    }
    ++track.eventIndex;
    if (track.eventIndex == track.eventCount) {
        return RefillTrack(slot);
    }
    track.nextTime = ev.followingTime;
    return NoError;
}

ErrorCode HandOver(const Item& item, BYTE timing) {
    switch (item.kind) {
    case ItemKind::TempoList:
        return HandOverTempo(timing);
    case ItemKind::MeterList:
        return HandOverMeter(timing);
    case ItemKind::NoteOff:
        HandOverNoteOff(timing);
        return NoError;
    case ItemKind::Track:
        return HandOverTrackEvent(item.slot, timing);
    case ItemKind::EndOfSong:
        break;
    }
    return NoError;
}

} // namespace

void BeginSongSchedule() {
    SongClock = 0;
    StreamingActive = 1;
    // Whatever an earlier song left pending belongs to that song.
    NoteOffCount = 0;
    MeterPending = 0;
}

void EndSongSchedule() {
    StreamingActive = 0;
    NoteOffCount = 0;
}

ErrorCode ScheduleEvents() {
    if (StreamingActive == 0) {
        return NoError;
    }
    for (;;) {
        if (EventQueueFull() != 0) {
            return NoError;
        }
        if (ConductorQueueFull() != 0) {
            return NoError;
        }
        if (MeterPending != 0) {
            QueueConductorItem(0, ConductorBeatClocks, BeatClocks);
            MeterPending = 0;
            continue;
        }
        const Item item = SelectItem();
        if (item.kind == ItemKind::EndOfSong) {
            StreamingActive = 0;
            QueueEndOfSongPair();
            return NoError;
        }
        BYTE timing = 0;
        // An item earlier than the clock (a list or track out of time order in a malformed
        // file) goes out at once: bridging the wrapped gap with fillers would never reach it.
        if (item.time >= SongClock) {
            const uint32_t gap = item.time - SongClock;
            if (gap >= OverflowTicks) {
                SongClock += OverflowTicks;
                QueueFiller();
                MeterPending = 0;
                continue;
            }
            timing = static_cast<BYTE>(gap);
        }
        const ErrorCode code = HandOver(item, timing);
        if (code != NoError) {
            QueueStopPair();
            StreamingActive = 0;
            return code;
        }
    }
}
