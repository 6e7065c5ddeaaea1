// Plays every input as a song through StartSong and PlaybackTick into the tests' in-process
// recording driver, so that the scheduler meets hostile songs, not only the readers. The input's
// first byte picks the kind (its low two bits) and how many records the driver's queues take per
// tick (the rest); the remaining bytes are the song, with that kind's magic written over its start.
//
// Checked on every record the driver is handed: a valid timing byte, a track record of a MIDI
// song that is a channel message, a no-operation, the end or a filler (a Composer or Tapedeck
// event's kind and channel go to the driver as the file gives them, and the driver judges them),
// a track number inside the track records, both queues advancing in step, nothing after the end
// of a song, and no note-off still pending when a song ends. After the last song: no block, lock
// or file left.
#include "fuzz_song.h"
#include "playback/recording_driver.h"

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

using namespace driver_abi;
using testing_driver::Call;

namespace {

constexpr const char* Magics[4] = {"MThd", "CMPS", "TPDK", "JKBX"};
// A run is stopped, as a key would stop the saver, after this many ticks or records: a song that
// spans hours of fillers would otherwise hold one input for seconds.
constexpr unsigned MaxTicks = 1000;
constexpr uint32_t MaxRecords = 20000;
constexpr unsigned MaxSongs = 3; // songs started one after another (a playlist steps on)

// What the checks follow from call to call of one run.
struct Watch {
    uint32_t totalQueued = 0;  // track records of the whole run
    uint32_t eventsQueued = 0; // this tick
    uint32_t conductorsQueued = 0;
    // The song's end pair (conductor record first) or stop pair (track record first) went out:
    // a conductor record of the end is the mark, since a Composer or Tapedeck event may carry
    // the end's code in its track record.
    bool ended = false;
    bool endTrackRecordDue = false; // the end pair's track record is still to come
    bool attached = false;
    unsigned songsStarted = 0;
};

Watch watch;

[[noreturn]] void Fail(const char* what, DWORD record = 0) {
    std::fprintf(stderr, "scheduler fuzz: %s (record %08lx, song kind %d)\n", what,
                 static_cast<unsigned long>(record), SongType);
    std::abort();
}

void CheckTiming(DWORD record) {
    const BYTE timing = RecordTiming(record);
    if (timing > MaxTimingByte && timing != TimingOverflow) {
        Fail("a timing byte is neither a delay nor the overflow mark", record);
    }
}

void CheckTrackRecord(const Call& call) {
    CheckTiming(call.record);
    if (watch.ended) {
        if (!watch.endTrackRecordDue || RecordCode(call.record) != EndOfData) {
            Fail("a record follows the end of the song", call.record);
        }
        watch.endTrackRecordDue = false;
    }
    ++watch.eventsQueued;
    ++watch.totalQueued;
    const BYTE status = RecordCode(call.record);
    const bool filler = status == 0 && RecordTiming(call.record) == TimingOverflow;
    const bool channelMessage = status >= 0x80 && status < 0xF0;
    if (SongType <= SongMidiLast && !filler && !channelMessage && status != NoOperation &&
        status != EndOfData) {
        Fail("a track record of a MIDI song is no channel message", call.record);
    }
    if (call.track >= TrackRecords) {
        Fail("a track record names a track beyond the track records", call.record);
    }
}

void CheckConductorRecord(const Call& call) {
    CheckTiming(call.record);
    if (watch.ended) {
        Fail("a record follows the end of the song", call.record);
    }
    if (RecordCode(call.record) == EndOfData) {
        // The end of a song goes out conductor record first, once everything else has; the
        // stop pair after a failure goes out track record first.
        const bool songEnd = watch.eventsQueued == watch.conductorsQueued;
        if (songEnd && NoteOffCount != 0) {
            Fail("a song ends with note-offs still pending", call.record);
        }
        watch.ended = true;
        watch.endTrackRecordDue = songEnd;
    }
    ++watch.conductorsQueued;
}

// Every call the recording driver is handed, checked as it is made.
void Observe(const Call& call) {
    const bool namesWindow =
        call.ordinal != OrdEventQueueFull && call.ordinal != OrdConductorQueueFull;
    if (namesWindow && call.window != SaverWindow) {
        Fail("a call names another window");
    }
    switch (call.ordinal) {
    case OrdQueueEvent:
        CheckTrackRecord(call);
        break;
    case OrdQueueConductor:
        CheckConductorRecord(call);
        break;
    case OrdAttachClient:
        if (watch.attached) {
            Fail("the driver is claimed twice");
        }
        watch.attached = true;
        watch.ended = false;
        watch.endTrackRecordDue = false;
        ++watch.songsStarted;
        break;
    case OrdDetachClient:
        watch.attached = false;
        break;
    case OrdStartPlay:
        if (!watch.attached) {
            Fail("play starts without the driver claimed");
        }
        break;
    default:
        break;
    }
}

void CheckInStep() {
    if (watch.eventsQueued != watch.conductorsQueued) {
        Fail("the two queues do not advance in step");
    }
}

// A tick's worth of room in both queues, and the answer to whether the song is over.
void StartTick(uint32_t room, bool songOver) {
    watch.eventsQueued = 0;
    watch.conductorsQueued = 0;
    testing_driver::Refill(room, room);
    testing_driver::CurrentAnswers().isSongOver = songOver ? 0x00010000 : 0;
    testing_driver::ForgetCalls();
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
    watch = Watch{};
    testing_driver::Answers answers;
    answers.eventRoom = room;
    answers.conductorRoom = room;
    answers.observe = Observe;
    testing_driver::Install(answers);
    PlaylistIndex = 0;
    LastError = NoError;

    StartSong();
    CheckInStep();
    for (unsigned tick = 0; tick < MaxTicks && watch.totalQueued < MaxRecords && SongPlaying != 0;
         ++tick) {
        // The driver has played what it held once the whole song is queued; the song is then
        // over, and the next one starts.
        StartTick(room, StreamingActive == 0 && watch.songsStarted < MaxSongs);
        PlaybackTick();
        CheckInStep();
    }
    if (SongPlaying != 0) {
        StopSong();
    }
    if (watch.attached) {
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
