// Plays every input as a song through StartSong and PlaybackTick into an in-process recording
// driver, so that the scheduler meets hostile songs, not only the readers. The input's first
// byte picks the kind (its low two bits) and how many records the driver's queues take per tick
// (the rest); the remaining bytes are the song, with that kind's magic written over its start.
//
// Checked on every record the driver is handed: a valid timing byte, a track record of a MIDI
// song that is a channel message, a no-operation, the end or a filler (a Composer or Tapedeck
// event's kind and channel go to the driver as the file gives them, and the driver judges them),
// a track number inside the track records, both queues advancing in step, nothing after the end
// of a song, and no note-off still pending when a song ends. After the last song: no block, lock
// or file left.
#include "fuzz_song.h"

#include "driver/music_driver.h"
#include "k3/driver_abi.h"
#include "kernel/host.h"
#include "playback/playback.h"
#include "playback/scheduler.h"
#include "songfiles/song_file.h"
#include "songfiles/song_model.h"
#include "win16.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

using namespace driver_abi;

namespace {

constexpr const char* Magics[4] = {"MThd", "CMPS", "TPDK", "JKBX"};
// A run is stopped, as a key would stop the saver, after this many ticks or records: a song that
// spans hours of fillers would otherwise hold one input for seconds.
constexpr unsigned MaxTicks = 1000;
constexpr uint32_t MaxRecords = 20000;
constexpr unsigned MaxSongs = 3; // songs started one after another (a playlist steps on)

struct Recorder {
    uint32_t room = 0;         // records each queue takes in the current tick
    uint32_t eventsQueued = 0; // this tick
    uint32_t conductorsQueued = 0;
    uint32_t totalQueued = 0; // track records of the whole run
    // The song's end pair (conductor record first) or stop pair (track record first) went out:
    // a conductor record of the end is the mark, since a Composer or Tapedeck event may carry
    // the end's code in its track record.
    bool ended = false;
    bool endTrackRecordDue = false; // the end pair's track record is still to come
    bool attached = false;
    unsigned songsStarted = 0;
    bool songOver = false; // what IsSongOver answers
};

Recorder recorder;

[[noreturn]] void Fail(const char* what, DWORD record = 0) {
    std::fprintf(stderr, "scheduler fuzz: %s (record %08lx, song kind %d)\n", what,
                 static_cast<unsigned long>(record), SongType);
    std::abort();
}

void CheckWindow(HWND window) {
    if (window != SaverWindow) {
        Fail("a call names another window");
    }
}

void CheckTiming(DWORD record) {
    const BYTE timing = RecordTiming(record);
    if (timing > MaxTimingByte && timing != TimingOverflow) {
        Fail("a timing byte is neither a delay nor the overflow mark", record);
    }
}

DWORD EventQueueFullEntry() {
    return recorder.eventsQueued >= recorder.room ? 1 : 0;
}

DWORD ConductorQueueFullEntry() {
    return recorder.conductorsQueued >= recorder.room ? 1 : 0;
}

DWORD QueueEventEntry(HWND window, DWORD record, WORD track) {
    CheckWindow(window);
    CheckTiming(record);
    if (recorder.ended) {
        if (!recorder.endTrackRecordDue || RecordCode(record) != EndOfData) {
            Fail("a record follows the end of the song", record);
        }
        recorder.endTrackRecordDue = false;
    }
    ++recorder.eventsQueued;
    ++recorder.totalQueued;
    const BYTE status = RecordCode(record);
    const bool filler = status == 0 && RecordTiming(record) == TimingOverflow;
    const bool channelMessage = status >= 0x80 && status < 0xF0;
    if (SongType <= SongMidiLast && !filler && !channelMessage && status != NoOperation &&
        status != EndOfData) {
        Fail("a track record of a MIDI song is no channel message", record);
    }
    if (track >= TrackRecords) {
        Fail("a track record names a track beyond the track records", record);
    }
    return 0;
}

DWORD QueueConductorEntry(HWND window, DWORD record) {
    CheckWindow(window);
    CheckTiming(record);
    if (recorder.ended) {
        Fail("a record follows the end of the song", record);
    }
    if (RecordCode(record) == EndOfData) {
        // The end of a song goes out conductor record first, once everything else has; the
        // stop pair after a failure goes out track record first.
        const bool songEnd = recorder.eventsQueued == recorder.conductorsQueued;
        if (songEnd && NoteOffCount != 0) {
            Fail("a song ends with note-offs still pending", record);
        }
        recorder.ended = true;
        recorder.endTrackRecordDue = songEnd;
    }
    ++recorder.conductorsQueued;
    return 0;
}

DWORD AttachEntry(HWND window) {
    CheckWindow(window);
    if (recorder.attached) {
        Fail("the driver is claimed twice");
    }
    recorder.attached = true;
    recorder.ended = false;
    recorder.endTrackRecordDue = false;
    ++recorder.songsStarted;
    return 0x00010000;
}

DWORD DetachEntry(HWND window) {
    CheckWindow(window);
    recorder.attached = false;
    return 0;
}

DWORD StopPlayEntry(HWND window) {
    CheckWindow(window);
    return 0;
}

DWORD IsSongOverEntry(HWND window) {
    CheckWindow(window);
    return recorder.songOver ? 0x00010000 : 0;
}

DWORD StartPlayEntry(HWND window, WORD, WORD, BYTE, BYTE, WORD, BYTE, BYTE, BYTE, WORD, WORD, WORD,
                     WORD, WORD) {
    CheckWindow(window);
    if (!recorder.attached) {
        Fail("play starts without the driver claimed");
    }
    return 0x00010000;
}

DWORD SetupTrackEntry(HWND window, BYTE, BYTE, BYTE, BYTE, BYTE) {
    CheckWindow(window);
    return 0x00010000;
}

DWORD Unused() {
    return 0;
}

template <UINT ordinal> void Set(std::type_identity_t<ShapeOf<ordinal>> proc) {
    DriverEntryPoints[ordinal] = reinterpret_cast<FARPROC>(proc);
}

void InstallRecorder(uint32_t room) {
    recorder = Recorder{};
    recorder.room = room;
    for (FARPROC& entry : DriverEntryPoints) {
        entry = reinterpret_cast<FARPROC>(&Unused);
    }
    Set<OrdEventQueueFull>(&EventQueueFullEntry);
    Set<OrdConductorQueueFull>(&ConductorQueueFullEntry);
    Set<OrdQueueEvent>(&QueueEventEntry);
    Set<OrdQueueConductor>(&QueueConductorEntry);
    Set<OrdAttachClient>(&AttachEntry);
    Set<OrdDetachClient>(&DetachEntry);
    Set<OrdStopPlay>(&StopPlayEntry);
    Set<OrdIsSongOver>(&IsSongOverEntry);
    Set<OrdStartPlay>(&StartPlayEntry);
    Set<OrdSetupTrack>(&SetupTrackEntry);
}

void CheckInStep() {
    if (recorder.eventsQueued != recorder.conductorsQueued) {
        Fail("the two queues do not advance in step");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const char* magic = Magics[data[0] & 3];
    // From a single record a tick, which makes every pass stop on a full queue, to many.
    const uint32_t room = 1u + (data[0] >> 2) * 8u;
    WriteSongInput(data + 1, size - 1, magic);
    InstallRecorder(room);
    PlaylistIndex = 0;
    LastError = NoError;

    StartSong();
    CheckInStep();
    for (unsigned tick = 0;
         tick < MaxTicks && recorder.totalQueued < MaxRecords && SongPlaying != 0; ++tick) {
        recorder.eventsQueued = 0;
        recorder.conductorsQueued = 0;
        // The driver has played what it held once the whole song is queued; the song is then
        // over, and the next one starts.
        recorder.songOver = StreamingActive == 0 && recorder.songsStarted < MaxSongs;
        PlaybackTick();
        CheckInStep();
    }
    if (SongPlaying != 0) {
        StopSong();
    }
    if (recorder.attached) {
        Fail("the driver is left claimed");
    }
    if (win16::LiveBlocks() != 0 || win16::LockedBlocks() != 0) {
        Fail("a memory block outlived its song");
    }
    if (win16::OpenFiles() != 0) {
        Fail("a file was left open");
    }
    return 0;
}
