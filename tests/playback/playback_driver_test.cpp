// Playback control through the real binding, with the test driver library loaded by file name
// from K3.INI, on the virtual clock: songs starting, repeating, stepping through a playlist,
// failing at every kernel call they make, and playing for a day of saver time.
#include "driver_install.h"
#include "test_driver_control.h"

#include "common/error_codes.h"
#include "driver/music_driver.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "playback/playback.h"
#include "playback/scheduler.h"
#include "songfiles/song_file.h"
#include "user/clock.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using fixtures::Bytes;

namespace {

// SetUp stores this handle in SaverWindow, and the first test expects it back as StartPlay's first
// argument.
constexpr HWND TestWindow = 0x0123;
// Ten ticks make one second of saver time; the day-long test builds its tick count on that.
constexpr uint64_t TickMicroseconds = 100'000; // the saver window's timer interval

// The note number doubles as the song's identity, which NotesPlayed reads back from the log. The
// note lasts 120 ticks, one beat at the division of 120, and the end-of-track event closes the
// file, so cutting the last bytes damages nothing else.
Bytes OneNoteSong(uint8_t note) {
    fixtures::MidiTrack track;
    track.NoteOn(0, 0, note, 100).NoteOff(120, 0, note).EndOfTrack();
    return fixtures::MidiFile(0, 120, {track.body()});
}

struct SongKind {
    const char* name;
    const char* path;
    Bytes bytes;
};

// Multi-track songs of each kind whose tracks need several windows.
std::vector<SongKind> MultiTrackSongs() {
    // The read-failure test needs songs too long to be queued whole at the start: it asserts that
    // StreamingActive is still 1 after Bind.
    return {{"Standard MIDI", "C:\\KADENZO3\\MULTI.MID", fixtures::LargeMidiSong(3, 450)},
            {"Composer", "C:\\KADENZO3\\MULTI.CMP", fixtures::LargeComposerSong(3, 450)},
            {"Tapedeck", "C:\\KADENZO3\\MULTI.TDK", fixtures::LargeTapedeckSong(3, 450)}};
}

// Smaller songs of the same shape for the fault sweep, which plays one song per kernel call.
std::vector<SongKind> SweepSongs() {
    return {{"Standard MIDI", "C:\\KADENZO3\\SWEEP.MID", fixtures::LargeMidiSong(2, 220)},
            {"Composer", "C:\\KADENZO3\\SWEEP.CMP", fixtures::LargeComposerSong(2, 220)},
            {"Tapedeck", "C:\\KADENZO3\\SWEEP.TDK", fixtures::LargeTapedeckSong(2, 220)}};
}

// The names of the calls other than the queue traffic, in order.
std::vector<std::string> ControlCalls() {
    std::vector<std::string> names;
    for (const std::string& name : testdriver::CallNames()) {
        // How often these six calls appear depends on song length, queue room and the number of
        // ticks. Without them the list is the same however the queues happen to drain, so a test
        // can compare it whole.
        if (name != "QueueEvent" && name != "QueueConductor" && name != "EventQueueFull" &&
            name != "ConductorQueueFull" && name != "SetupTrack" && name != "IsSongOver") {
            names.push_back(name);
        }
    }
    return names;
}

// The note numbers of the note-ons queued (velocity above 0): which songs played, in order.
std::vector<int> NotesPlayed() {
    std::vector<int> notes;
    for (const testdriver::Call& call : testdriver::Log()) {
        // The record packs the status in its lowest byte, the velocity in bits 16 to 23 and the
        // note in the top byte, so note 64 at velocity 100 on channel 0 reads 0x4064xx90. Masking
        // with 0xF0 accepts any channel. The velocity check is needed because notes are ended by a
        // note-on with velocity 0, which would otherwise count as a second note.
        if (call.name == "QueueEvent" && (call.args[1] & 0xF0) == 0x90 &&
            ((call.args[1] >> 16) & 0xFF) != 0) {
            notes.push_back(static_cast<int>(call.args[1] >> 24));
        }
    }
    return notes;
}

// A test writes its song files into the temporary root, calls Bind, which also starts the chosen
// song, and then moves time on with Tick. The playback state lives in globals, so SetUp resets it
// before each test, and TearDown checks that whatever the song acquired was given back.
class DriverPlayback : public ::testing::Test {
  protected:
    void SetUp() override {
        win16::ClearFaults();
        win16::UseClock(win16::ClockKind::Virtual);
        win16::ResetVirtualClock();
        // Taken before anything is bound, so later comparisons measure just what the test itself
        // left allocated.
        liveBlocks = win16::LiveBlocks();
        SaverWindow = TestWindow;
        LastError = NoError;
        SongPlaying = 0;
        StreamingActive = 0;
    }
    void TearDown() override {
        // This comes before the checks because a song may still be playing and holding blocks.
        // Some tests have already released the driver themselves, so the call must also work with
        // none bound.
        ReleaseDriver();
        win16::ClearFaults();
        EXPECT_EQ(SongPlaying, 0);
        EXPECT_EQ(win16::LiveBlocks(), liveBlocks);
        EXPECT_EQ(win16::LockedBlocks(), 0u);
        EXPECT_EQ(win16::OpenFiles(), 0u);
        // The log covers the span since the last Reset. A refused attach has no matching detach,
        // so a test that ends on one would fail here; the failed-start table therefore ends on
        // rows whose attach succeeds.
        EXPECT_EQ(testdriver::CountOf("AttachClient"), testdriver::CountOf("DetachClient"));
    }

    // The order matters: the library and the song choice must be in place, and the answers set,
    // before BindDriver, because binding already calls the driver and starts the song. Tests find
    // SongPlaying set as soon as this returns.
    void Bind(const char* song, const testdriver::Answers& answers = DrainingDriver()) {
        testdriver::Installation how;
        how.song = song;
        testdriver::Install(root, how);
        testdriver::Reset(answers);
        BindDriver();
    }
    // With limited queues that drain as the driver is polled, long songs have to be refilled over
    // many ticks and songs come to an end. The plain defaults of Answers do neither.
    static testdriver::Answers DrainingDriver() {
        testdriver::Answers answers;
        answers.eventCapacity = 64;
        answers.conductorCapacity = 64;
        answers.drainPerPoll = 16;
        return answers;
    }
    // The clock moves first, so that PlaybackTick sees the interval as already elapsed.
    static void Tick() {
        win16::AdvanceVirtualClock(TickMicroseconds);
        PlaybackTick();
    }
    // Ticks until the driver has been told to start playing the given number of times.
    static void TickUntilStarts(unsigned starts, unsigned limit = 20000) {
        // The start made by Bind counts as the first one. The limit keeps a song that never ends
        // from hanging the run; the caller's expectations then fail instead. The default of 20000
        // ticks is 2000 seconds of saver time.
        for (unsigned i = 0; i < limit && testdriver::CountOf("StartPlay") < starts; ++i) {
            Tick();
        }
    }
    // Changes the choice after binding, for the next StartSong to pick up. A failed ASSERT in a
    // helper returns from the helper alone, so the calling test would carry on.
    static void ChooseSong(const char* dosPath) {
        ASSERT_TRUE(WritePrivateProfileString("Kadenzo", "SONG", dosPath, "CONTROL.INI"));
    }

    TempRoot root;
    unsigned liveBlocks = 0;
};

TEST_F(DriverPlayback, ASongThatIsNoPlaylistRepeatsUntilTheSaverEnds) {
    root.WriteFile("C:\\KADENZO3\\ONE.MID", OneNoteSong(64));
    Bind("C:\\KADENZO3\\ONE.MID");
    TickUntilStarts(3);

    // A song this short is queued whole before StartPlay, so at the third start its note is
    // already in the log.
    EXPECT_EQ(NotesPlayed(), (std::vector<int>{64, 64, 64}));
    // The three start-up calls come once, while each repetition detaches and attaches again around
    // its StartPlay. The list breaks off at the third StartPlay because TickUntilStarts stops
    // there.
    const std::vector<std::string> expected = {
        "InitDriver",   "StartupQuery", "OpenDevice",   "AttachClient", "StartPlay",
        "StopPlay",     "DetachClient", "AttachClient", "StartPlay",    "StopPlay",
        "DetachClient", "AttachClient", "StartPlay"};
    EXPECT_EQ(ControlCalls(), expected);
    for (const testdriver::Call& call : testdriver::Log()) {
        if (call.name == "StartPlay") {
            // A repetition must pass the same arguments as the first start.
            EXPECT_EQ(call.args, (std::vector<uint32_t>{TestWindow, 0, 0, 0, 128, 0, 4, 24, 100, 0,
                                                        0, 0, 0, 0}));
        }
    }
    EXPECT_EQ(LastError, 0);
}

// A song cut short inside an event plays what could be read, and the saver says so once, naming
// the song, however often it starts again.
TEST_F(DriverPlayback, ADamagedSongPlaysWhatCanBeReadAndIsSaidOnce) {
    Bytes cut = OneNoteSong(64);
    // The chunk header keeps the length it was built with, so the file now ends before the track
    // chunk does, which is the reason the message has to give. The note's own events come earlier
    // and stay whole.
    cut.resize(cut.size() - 2); // the end-of-track event loses its last bytes
    root.WriteFile("C:\\KADENZO3\\CUT.MID", cut);
    std::vector<std::string> said;
    // Set before Bind, because binding already loads the song and the message may come then.
    win16::SetDebugOutput([&](const char* text) { said.emplace_back(text); });
    Bind("C:\\KADENZO3\\CUT.MID");
    TickUntilStarts(3);
    // The sink holds a reference to the local vector, so it has to go before the test body
    // returns; TearDown still runs playback code after that.
    win16::SetDebugOutput({});

    EXPECT_EQ(NotesPlayed(), (std::vector<int>{64, 64, 64}));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("CUT.MID is damaged"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("the file ending inside a track chunk"), std::string::npos) << said[0];
}

TEST_F(DriverPlayback, APlaylistStepsThroughItsEntriesAndWraps) {
    root.WriteFile("C:\\KADENZO3\\A.MID", OneNoteSong(60));
    root.WriteFile("C:\\KADENZO3\\B.MID", OneNoteSong(62));
    root.WriteFile("C:\\KADENZO3\\C.MID", OneNoteSong(64));
    root.WriteFile("C:\\KADENZO3\\LIST.JKB", fixtures::JukeboxFile({{"C:\\KADENZO3\\A.MID"},
                                                                    {"C:\\KADENZO3\\B.MID"},
                                                                    {"C:\\KADENZO3\\C.MID"}}));
    PlaylistIndex = 1; // as an earlier run may have left it: binding starts the list over
    Bind("C:\\KADENZO3\\LIST.JKB");
    // Five starts over three entries make one full round and two entries of the next, so the wrap
    // shows as 60 following 64.
    TickUntilStarts(5);

    EXPECT_EQ(NotesPlayed(), (std::vector<int>{60, 62, 64, 60, 62}));
    EXPECT_EQ(LastError, 0);
}

TEST_F(DriverPlayback, AFailedStartLeavesTheSaverRunningSilently) {
    struct Row {
        const char* name;
        const char* song;
        bool attachRefused;
        bool startPlayFails;
        ErrorCode code;
        std::vector<std::string> calls; // after the driver's three start-up calls
        uint16_t startPlayError = 1234; // the low word of a refused StartPlay
    };
    // The driver is attached before the song file is opened, so a missing file still leaves an
    // attach and detach pair in the log. A refused attach leaves nothing to detach, and a refused
    // StartPlay must be followed by the detach.
    const Row rows[] = {
        {"missing file",
         "C:\\KADENZO3\\NONE.MID",
         false,
         false,
         ErrorCantOpenSong,
         {"AttachClient", "DetachClient"}},
        {"nothing chosen", "X", false, false, ErrorCantOpenSong, {"AttachClient", "DetachClient"}},
        {"driver serves another program",
         "C:\\KADENZO3\\OK.MID",
         true,
         false,
         ErrorDriverInUse,
         {"AttachClient"}},
        {"driver refuses to play",
         "C:\\KADENZO3\\OK.MID",
         false,
         true,
         static_cast<ErrorCode>(1234),
         {"AttachClient", "StartPlay", "DetachClient"}},
        {"driver refuses to play without a reason",
         "C:\\KADENZO3\\OK.MID",
         false,
         true,
         ErrorNoMidiDevice,
         {"AttachClient", "StartPlay", "DetachClient"},
         0},
    };
    // The rows share one fixture, so each binds afresh and releases at its end, and LastError is
    // wiped in between; otherwise the code of the row before could pass for this one's.
    for (const Row& row : rows) {
        root.WriteFile("C:\\KADENZO3\\OK.MID", OneNoteSong(60));
        testdriver::Answers answers = DrainingDriver();
        answers.attachRefused = row.attachRefused;
        answers.startPlayFails = row.startPlayFails;
        // A reason such as 1234 must reach LastError unchanged. A reason of 0 would look like no
        // error there, so that row expects ErrorNoMidiDevice.
        answers.startPlayError = row.startPlayError;
        answers.songOverAfterPolls = 1;
        LastError = NoError;
        Bind(row.song, answers);

        EXPECT_EQ(LastError, row.code) << row.name;
        EXPECT_EQ(SongPlaying, 0) << row.name;
        std::vector<std::string> expected = {"InitDriver", "StartupQuery", "OpenDevice"};
        expected.insert(expected.end(), row.calls.begin(), row.calls.end());
        EXPECT_EQ(ControlCalls(), expected) << row.name;
        // The driver is still bound here: a failed start has to free the song's blocks itself and
        // not leave them for ReleaseDriver.
        EXPECT_EQ(win16::LiveBlocks(), liveBlocks) << row.name;

        // Idle: the ticks make no driver call at all.
        const size_t before = testdriver::Log().size();
        for (int i = 0; i < 5; ++i) {
            Tick();
        }
        EXPECT_EQ(testdriver::Log().size(), before) << row.name;
        ReleaseDriver();
        // No song got as far as playing, so the release shuts the driver down without a StopPlay.
        EXPECT_EQ(testdriver::CountOf("StopPlay"), 0u) << row.name;
        EXPECT_EQ(testdriver::CountOf("ShutdownDriver"), 1u) << row.name;
    }
}

TEST_F(DriverPlayback, APlaylistEntryThatCannotBeOpenedStopsTheMusicWhenItsTurnComes) {
    root.WriteFile("C:\\KADENZO3\\A.MID", OneNoteSong(60));
    root.WriteFile("C:\\KADENZO3\\LIST.JKB",
                   fixtures::JukeboxFile({{"C:\\KADENZO3\\A.MID"}, {"C:\\KADENZO3\\GONE.MID"}}));
    Bind("C:\\KADENZO3\\LIST.JKB");
    // The second start never comes, so the loop runs to its limit. It is set to 200 ticks, 20
    // seconds of saver time, which is enough for the one-note song to end and its successor to
    // fail.
    TickUntilStarts(2, 200);

    EXPECT_EQ(testdriver::CountOf("StartPlay"), 1u);
    EXPECT_EQ(LastError, ErrorCantOpenSong);
    EXPECT_EQ(SongPlaying, 0);
}

TEST_F(DriverPlayback, AShortSongIsQueuedWholeAndTheTicksOnlyPoll) {
    root.WriteFile("C:\\KADENZO3\\ONE.MID", OneNoteSong(60));
    testdriver::Answers answers; // queues never full, nothing played until told
    Bind("C:\\KADENZO3\\ONE.MID", answers);

    // The two flags differ on purpose: the song is still playing, but everything it has is already
    // in the driver's queues, so nothing is left to stream.
    ASSERT_EQ(SongPlaying, 1);
    EXPECT_EQ(StreamingActive, 0);
    const auto names = testdriver::CallNames();
    ASSERT_GE(names.size(), 3u);
    // The end pair, conductor record first, goes out before the driver starts to play.
    EXPECT_EQ(names[names.size() - 3], "QueueConductor");
    EXPECT_EQ(names[names.size() - 2], "QueueEvent");
    EXPECT_EQ(names[names.size() - 1], "StartPlay");

    const size_t before = testdriver::Log().size();
    Tick();
    Tick();
    const auto after = testdriver::CallNames();
    // Compares just the names logged after the first `before` calls. With streaming over, a tick
    // asks one IsSongOver and makes no queue query.
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before), after.end()),
              (std::vector<std::string>{"IsSongOver", "IsSongOver"}));
}

TEST_F(DriverPlayback, AReadFailureInMidSongEndsItEarlyAndTheNextSongStarts) {
    for (const SongKind& kind : MultiTrackSongs()) {
        root.WriteFile(kind.path, kind.bytes);
        Bind(kind.path);
        ASSERT_EQ(SongPlaying, 1) << kind.name;
        ASSERT_EQ(StreamingActive, 1) << kind.name;
        // The next refill's open of the song file fails.
        win16::InjectFault(win16::KernelCall::Open, 1);
        // Ticks go on until the failed refill ends the streaming, with a bound in case it never
        // does.
        for (int i = 0; i < 1000 && StreamingActive != 0; ++i) {
            Tick();
        }
        // The same failing open gives ErrorCantOpenSong when a song starts; in mid-song it counts
        // as a read error.
        EXPECT_EQ(LastError, ErrorReadingFile) << kind.name;
        EXPECT_EQ(testdriver::CountOf("StartPlay"), 1u) << kind.name;
        // What was queued before the failure plays out, and then the song starts again, as it is
        // no playlist. The fault is still installed but hits one open alone, so this load
        // succeeds.
        TickUntilStarts(2, 1000);
        EXPECT_EQ(testdriver::CountOf("StartPlay"), 2u) << kind.name;
        EXPECT_EQ(SongPlaying, 1) << kind.name;
        ReleaseDriver();
        win16::ClearFaults();
        EXPECT_EQ(win16::LiveBlocks(), liveBlocks) << kind.name;
    }
}

// Every allocation, lock, reallocation, open, read and seek that starting a song and playing it
// to its end makes, made to fail one at a time.
TEST_F(DriverPlayback, EveryKernelCallOfASongCanFailWithoutHarm) {
    using win16::KernelCall;
    struct CallKind {
        const char* name;
        KernelCall call;
        std::set<ErrorCode> codes; // what a failure of that call may end in
    };
    // The file calls have two possible codes because they happen both while the song is being
    // started, which gives ErrorCantOpenSong, and during a refill, which gives ErrorReadingFile.
    // NoError is in none of the sets, so a failure that goes unreported is caught as well.
    const CallKind calls[] = {
        {"GlobalAlloc", KernelCall::GlobalAlloc, {ErrorAllocatingMemory}},
        {"GlobalLock", KernelCall::GlobalLock, {ErrorLockingMemory}},
        {"GlobalReAlloc", KernelCall::GlobalReAlloc, {ErrorReallocatingMemory}},
        {"open", KernelCall::Open, {ErrorCantOpenSong, ErrorReadingFile}},
        {"read", KernelCall::Read, {ErrorCantOpenSong, ErrorReadingFile}},
        {"seek", KernelCall::Seek, {ErrorCantOpenSong, ErrorReadingFile}},
    };
    for (const SongKind& kind : SweepSongs()) {
        root.WriteFile(kind.path, kind.bytes);
        // The driver is bound with no song chosen; the song under test starts afterwards, so
        // that the counts cover the song alone.
        Bind("X");
        ChooseSong(kind.path);
        testdriver::Answers quiet = DrainingDriver();
        // Queue traffic is left out of the log because the song is played once per kernel call;
        // the loop needs just the StopPlay count.
        quiet.logQueueCalls = false;
        const auto playOneSong = [quiet] {
            testdriver::Reset(quiet);
            StartSong();
            // A failed start leaves SongPlaying at 0. A song that does play starts over after its
            // end, so SongPlaying alone would not end the loop; the first StopPlay marks the end
            // of one pass.
            for (int i = 0; i < 5000 && SongPlaying != 0 && testdriver::CountOf("StopPlay") == 0;
                 ++i) {
                Tick();
            }
        };
        // The run without faults counts how often each call is made. The sweep then replays the
        // same song and fails call 1, call 2 and so on up to that count, which relies on the
        // virtual clock making the replays identical.
        win16::ResetCallCounts();
        LastError = NoError;
        playOneSong();
        ASSERT_EQ(LastError, 0) << kind.name;
        ASSERT_EQ(testdriver::CountOf("StopPlay"), 1u) << kind.name;
        unsigned counts[std::size(calls)];
        for (size_t c = 0; c < std::size(calls); ++c) {
            counts[c] = win16::CallCount(calls[c].call);
        }
        // The song may already have begun again after its first pass. It is stopped after the
        // counts are read, so that stopping adds nothing to them and the sweep starts from idle.
        if (SongPlaying != 0) {
            StopSong();
        }

        for (size_t c = 0; c < std::size(calls); ++c) {
            for (unsigned nth = 1; nth <= counts[c]; ++nth) {
                const std::string where = std::string(kind.name) + ", " + calls[c].name +
                                          " number " + std::to_string(nth);
                LastError = NoError;
                win16::InjectFault(calls[c].call, nth);
                playOneSong();
                // Cleared before the checks, so the ticks below run without faults and show
                // whether playback recovers.
                win16::ClearFaults();
                EXPECT_TRUE(calls[c].codes.count(LastError) == 1)
                    << where << ": LastError " << LastError;
                EXPECT_EQ(win16::LockedBlocks(), 0u) << where;
                EXPECT_EQ(win16::OpenFiles(), 0u) << where;
                // The saver goes on: the ticks keep running, and a song that failed in mid-play
                // is followed by the next.
                for (int i = 0; i < 3; ++i) {
                    Tick();
                }
                // A song that recovered holds blocks of its own; they must be gone before the
                // count is compared with the baseline.
                if (SongPlaying != 0) {
                    StopSong();
                }
                EXPECT_EQ(win16::LiveBlocks(), liveBlocks) << where;
                EXPECT_EQ(testdriver::CountOf("AttachClient"), testdriver::CountOf("DetachClient"))
                    << where;
            }
        }
        ReleaseDriver();
    }
}

TEST_F(DriverPlayback, ADayOfAPlaylistOfAllThreeKindsStaysFlat) {
    root.WriteFile("C:\\KADENZO3\\A.MID", fixtures::LargeMidiSong(2, 120));
    root.WriteFile("C:\\KADENZO3\\B.CMP", fixtures::LargeComposerSong(2, 120));
    root.WriteFile("C:\\KADENZO3\\C.TDK", fixtures::LargeTapedeckSong(2, 120));
    root.WriteFile("C:\\KADENZO3\\DAY.JKB", fixtures::JukeboxFile({{"C:\\KADENZO3\\A.MID"},
                                                                   {"C:\\KADENZO3\\B.CMP"},
                                                                   {"C:\\KADENZO3\\C.TDK"}}));
    testdriver::Answers answers;
    answers.eventCapacity = 48;
    answers.conductorCapacity = 48;
    // Small queues that drain slowly keep the songs refilling throughout the day, so file and
    // block handling is exercised all the time.
    answers.drainPerPoll = 4;
    answers.logQueueCalls = false;
    Bind("C:\\KADENZO3\\DAY.JKB", answers);
    ASSERT_EQ(SongPlaying, 1);

    // 24 * 60 * 60 seconds at ten ticks each make 864,000 ticks.
    constexpr unsigned TicksPerDay = 24u * 60 * 60 * 10;
    unsigned peakBlocks[3] = {0, 0, 0}; // per playlist entry, over the first round
    unsigned worstOpenFiles = 0;
    unsigned worstAttached = 0;
    for (unsigned tick = 0; tick < TicksPerDay; ++tick) {
        Tick();
        const unsigned started = testdriver::CountOf("StartPlay");
        // Maps the start count to the playlist entry: starts 1, 2 and 3 give 0, 1 and 2, and start
        // 4 gives 0 again. Adding 2 instead of subtracting 1 keeps the unsigned value from
        // wrapping at 0.
        const unsigned entry = (started + 2) % 3;
        const unsigned blocks = win16::LiveBlocks();
        // The first round sets the peak for each entry, and later rounds may not exceed the peak
        // of the same entry. Entries are kept apart because songs of different kinds need not hold
        // equally many blocks.
        if (started <= 3) {
            peakBlocks[entry] = std::max(peakBlocks[entry], blocks);
        } else if (blocks > peakBlocks[entry]) {
            ADD_FAILURE() << "song " << started << " holds " << blocks << " blocks, more than "
                          << peakBlocks[entry] << " in the first round";
            // Growth would repeat on later ticks, so one failure is reported and the loop ends.
            break;
        }
        worstOpenFiles = std::max(worstOpenFiles, win16::OpenFiles());
        // The difference is unsigned, so a detach too many would wrap to a huge number and fail
        // the check for 1 below.
        worstAttached = std::max(worstAttached, testdriver::CountOf("AttachClient") -
                                                    testdriver::CountOf("DetachClient"));
    }
    EXPECT_EQ(LastError, 0);
    EXPECT_EQ(SongPlaying, 1);
    // Guards against a day in which playback stalled early and so looked flat.
    EXPECT_GE(testdriver::CountOf("StartPlay"), 1000u);
    // Sampled after each tick: a refill must close the song file again before the tick returns.
    EXPECT_EQ(worstOpenFiles, 0u);
    EXPECT_EQ(worstAttached, 1u);
    // One song is still playing at the end, so there is one stop fewer than there are starts.
    EXPECT_EQ(testdriver::CountOf("StartPlay") - 1, testdriver::CountOf("StopPlay"));
}

} // namespace
