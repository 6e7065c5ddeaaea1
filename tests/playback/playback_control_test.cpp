// Playback control with the in-process recording driver: the calls a song's start, ticks, end
// and failures make, in order.
#include "recording_driver.h"

#include "driver/driver_abi.h"
#include "driver/music_driver.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "playback/playback.h"
#include "playback/scheduler.h"
#include "shell/saver_window.h"
#include "songfiles/song_file.h"
#include "songfiles/song_model.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_driver;
using namespace driver_abi;
using fixtures::Bytes;

namespace {

constexpr HWND TestWindow = 0x2A;

// A one-note Standard MIDI song whose note number tells the songs apart.
Bytes OneNoteSong(uint8_t note) {
    fixtures::MidiTrack track;
    track.NoteOn(0, 0, note, 100).NoteOff(120, 0, note).EndOfTrack();
    return fixtures::MidiFile(0, 120, {track.body()});
}

// A song long enough to need window refills: 300 channel events in one track.
Bytes LongSong() {
    fixtures::MidiTrack track;
    for (int i = 0; i < 150; ++i) {
        track.NoteOn(10, 0, 60, 100).NoteOff(10, 0, 60);
    }
    track.EndOfTrack();
    return fixtures::MidiFile(0, 120, {track.body()});
}

// Every call but the queue traffic, as ordinals in order.
std::vector<UINT> ControlCalls() {
    // OrdSetupTrack is dropped along with the queue calls, so the expected lists need only name
    // attach, start, poll, stop and detach, however many events a song has.
    std::vector<UINT> ordinals;
    for (const Call& call : Calls()) {
        if (call.ordinal != OrdQueueEvent && call.ordinal != OrdQueueConductor &&
            call.ordinal != OrdEventQueueFull && call.ordinal != OrdConductorQueueFull &&
            call.ordinal != OrdSetupTrack) {
            ordinals.push_back(call.ordinal);
        }
    }
    return ordinals;
}

// The note numbers of the note-ons queued, in order: which songs played.
std::vector<int> NotesPlayed() {
    std::vector<int> notes;
    for (const Call& call : QueuedRecords()) {
        // In MIDI a note-on with velocity 0 ends a note, so it must not count as a song being
        // played.
        if (call.ordinal == OrdQueueEvent && RecordCode(call.record) == 0x90 &&
            RecordData2(call.record) != 0) {
            notes.push_back(RecordData1(call.record));
        }
    }
    return notes;
}

// Playback state lives in globals, so SetUp resets what an earlier test may have changed, and
// TearDown checks that blocks, locks and files are all given back. A test writes its song, chooses
// it, and only then calls StartSong.
class PlaybackControl : public ::testing::Test {
  protected:
    void SetUp() override {
        win16::ClearFaults();
        SaverWindow = TestWindow;
        SongPlaying = 0;
        StreamingActive = 0;
        PlaylistIndex = 0;
        LastError = 0;
        // A baseline rather than zero: the checks look only for blocks gained or lost during the
        // test.
        liveBlocks = win16::LiveBlocks();
        Install();
    }
    void TearDown() override {
        // A song still playing holds blocks, so it has to be stopped before the leak checks.
        if (SongPlaying != 0) {
            StopSong();
        }
        win16::ClearFaults();
        EXPECT_EQ(win16::LiveBlocks(), liveBlocks);
        EXPECT_EQ(win16::LockedBlocks(), 0u);
        EXPECT_EQ(win16::OpenFiles(), 0u);
    }
    void EndSongAndTick() {
        // A nonzero high word means yes in the driver's answers. It is set for one tick only, so
        // that later ticks see the next song as still running.
        CurrentAnswers().isSongOver = 0x00010000;
        PlaybackTick();
        CurrentAnswers().isSongOver = 0;
    }
    void WriteSong(const char* dosPath, const Bytes& bytes) { root.WriteFile(dosPath, bytes); }
    // A failed ASSERT here leaves only this helper, not the test that called it.
    static void ChooseSong(const char* dosPath) {
        ASSERT_TRUE(WritePrivateProfileString("Kadenzo", "SONG", dosPath, "CONTROL.INI"));
    }
    TempRoot root;
    unsigned liveBlocks = 0;
};

TEST_F(PlaybackControl, ASongThatIsNoPlaylistRepeatsFromTheStart) {
    WriteSong("C:\\KADENZO3\\ONE.MID", OneNoteSong(64));
    ChooseSong("C:\\KADENZO3\\ONE.MID");

    StartSong();
    ASSERT_EQ(SongPlaying, 1);
    EndSongAndTick();
    EndSongAndTick();

    EXPECT_EQ(NotesPlayed(), (std::vector<int>{64, 64, 64}));
    // Two calls start the first song. Each ending tick then makes five: the poll, stop, detach,
    // and a fresh attach and start, all within that same tick. That gives 2 + 2 * 5 = 12.
    const std::vector<UINT> expected = {OrdAttachClient, OrdStartPlay,    OrdIsSongOver,
                                        OrdStopPlay,     OrdDetachClient, OrdAttachClient,
                                        OrdStartPlay,    OrdIsSongOver,   OrdStopPlay,
                                        OrdDetachClient, OrdAttachClient, OrdStartPlay};
    EXPECT_EQ(ControlCalls(), expected);
    for (const Call& call : Calls()) {
        // The two queue-full queries are exempt from the window check; other calls, queue traffic
        // included, must carry the SaverWindow set in SetUp.
        if (call.ordinal != OrdEventQueueFull && call.ordinal != OrdConductorQueueFull) {
            EXPECT_EQ(call.window, TestWindow) << Describe(call);
        }
    }
    EXPECT_EQ(LastError, 0);
}

TEST_F(PlaybackControl, APlaylistStepsThroughItsEntriesAndWraps) {
    WriteSong("C:\\KADENZO3\\A.MID", OneNoteSong(60));
    WriteSong("C:\\KADENZO3\\B.MID", OneNoteSong(62));
    WriteSong("C:\\KADENZO3\\C.MID", OneNoteSong(64));
    WriteSong("C:\\KADENZO3\\LIST.JKB",
              fixtures::JukeboxFile(
                  {{"C:\\KADENZO3\\A.MID"}, {"C:\\KADENZO3\\B.MID"}, {"C:\\KADENZO3\\C.MID"}}));
    ChooseSong("C:\\KADENZO3\\LIST.JKB");

    StartSong();
    // One start and four endings play five songs: A, B, C, then A and B again after the wrap.
    for (int i = 0; i < 4; ++i) {
        EndSongAndTick();
    }
    EXPECT_EQ(NotesPlayed(), (std::vector<int>{60, 62, 64, 60, 62}));
    EXPECT_EQ(SongPlaying, 1);
}

// The call lists show how far each start gets and what it undoes. The driver is attached before
// the song is opened, so a missing file still needs a detach; a refused attach needs none; a
// refused StartPlay is followed by a detach but no StopPlay.
TEST_F(PlaybackControl, AFailedStartLeavesTheSaverSilent) {
    struct Row {
        const char* name;
        const char* song;
        DWORD attach;
        DWORD startPlay;
        ErrorCode code;
        std::vector<UINT> calls;
    };
    WriteSong("C:\\KADENZO3\\OK.MID", OneNoteSong(60));
    // For startPlay, 0x0000ABCD has a zero high word, which means refusal, and its low word 0xABCD
    // becomes LastError.
    const Row rows[] = {
        {"missing file",
         "C:\\KADENZO3\\NONE.MID",
         0x10000,
         0x10000,
         ErrorCantOpenSong,
         {OrdAttachClient, OrdDetachClient}},
        {"nothing chosen",
         "X",
         0x10000,
         0x10000,
         ErrorCantOpenSong,
         {OrdAttachClient, OrdDetachClient}},
        {"driver serves another program",
         "C:\\KADENZO3\\OK.MID",
         0xFFFF,
         0x10000,
         ErrorDriverInUse,
         {OrdAttachClient}},
        {"driver refuses to play",
         "C:\\KADENZO3\\OK.MID",
         0x10000,
         0x0000ABCD,
         0xABCD,
         {OrdAttachClient, OrdStartPlay, OrdDetachClient}},
    };
    for (const Row& row : rows) {
        ChooseSong(row.song);
        Answers answers;
        answers.attachClient = row.attach;
        answers.startPlay = row.startPlay;
        // If an idle tick did poll, this answer would tell it that the song is over, and the calls
        // it made next would show up below.
        answers.isSongOver = 0x10000;
        Install(answers);
        // The first two rows expect the same code, so a value left by one could pass for the
        // other's.
        LastError = 0;

        StartSong();
        EXPECT_EQ(LastError, row.code) << row.name;
        EXPECT_EQ(SongPlaying, 0) << row.name;
        EXPECT_EQ(ControlCalls(), row.calls) << row.name;
        // Matters most in the last row, where the song file is good and only StartPlay fails.
        EXPECT_EQ(win16::LiveBlocks(), liveBlocks) << row.name;

        // Idle: a tick makes no driver call at all.
        ForgetCalls();
        PlaybackTick();
        PlaybackTick();
        EXPECT_TRUE(Calls().empty()) << row.name;
    }
}

TEST_F(PlaybackControl, AShortSongIsQueuedWholeBeforeItStartsAndTicksOnlyPoll) {
    WriteSong("C:\\KADENZO3\\ONE.MID", OneNoteSong(60));
    ChooseSong("C:\\KADENZO3\\ONE.MID");

    StartSong();
    ASSERT_EQ(SongPlaying, 1);
    // The whole song fitted into the driver's queues, so nothing is left for ticks to stream.
    EXPECT_EQ(StreamingActive, 0);
    // The end pair is queued before StartPlay is called.
    const auto& calls = Calls();
    // Guards the indexing from the back: StartPlay last, the track queue's end record before it, a
    // conductor record before that.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 1].ordinal, OrdStartPlay);
    EXPECT_EQ(RecordCode(calls[calls.size() - 2].record), EndOfData);
    EXPECT_EQ(calls[calls.size() - 2].ordinal, OrdQueueEvent);
    EXPECT_EQ(calls[calls.size() - 3].ordinal, OrdQueueConductor);

    ForgetCalls();
    PlaybackTick();
    PlaybackTick();
    EXPECT_EQ(ControlCalls(), (std::vector<UINT>{OrdIsSongOver, OrdIsSongOver}));
    EXPECT_TRUE(QueuedRecords().empty());
}

// A read failure stops the streaming but not the song: the end records are queued early,
// SongPlaying stays 1, and the move to the next song goes through the usual poll.
TEST_F(PlaybackControl, AReadFailureInMidSongEndsItEarlyAndTheNextSongStarts) {
    WriteSong("C:\\KADENZO3\\LONG.MID", LongSong());
    ChooseSong("C:\\KADENZO3\\LONG.MID");
    Answers answers;
    answers.eventRoom = 40; // the priming stops well inside the first window
    Install(answers);

    StartSong();
    ASSERT_EQ(SongPlaying, 1);
    ASSERT_EQ(StreamingActive, 1);

    // The refill of the window opens the file: that open fails.
    win16::InjectFault(win16::KernelCall::Open, 1);
    ForgetCalls();
    // With the room of 40 used up, the tick would have nothing to queue. Unlimited room makes it
    // run through the window and reach for the file.
    Refill(UINT32_MAX, UINT32_MAX);
    PlaybackTick();
    EXPECT_EQ(LastError, ErrorReadingFile);
    EXPECT_EQ(StreamingActive, 0);
    EXPECT_EQ(SongPlaying, 1);
    const auto records = QueuedRecords();
    // Keeps end() - 2 below within the vector.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(Differences({Track(EndOfData, 0, 0, 0, 0), Conductor(EndOfData, 0, 0)},
                          {records.end() - 2, records.end()}),
              "");
    // The failing tick does not ask whether the song is over; later ticks do.
    EXPECT_EQ(CallsOf(OrdIsSongOver), 0u);
    // The next song has to open the file again, so the fault must be gone before the tick that
    // starts it.
    win16::ClearFaults();

    ForgetCalls();
    // Room for 40 again, so that the restarted song also stops partway and StreamingActive reads
    // 1; with unlimited room it could be queued whole and the flag would be 0.
    Refill(40, UINT32_MAX);
    EndSongAndTick();
    EXPECT_EQ(SongPlaying, 1);
    EXPECT_EQ(StreamingActive, 1);
    // The poll that the failing tick skipped comes first here, and its answer leads to the
    // restart.
    EXPECT_EQ(ControlCalls()[0], OrdIsSongOver);
}

TEST_F(PlaybackControl, StopSongReleasesTheSongAndTheDriver) {
    WriteSong("C:\\KADENZO3\\LONG.MID", LongSong());
    ChooseSong("C:\\KADENZO3\\LONG.MID");
    Answers answers;
    // Little room keeps the song in mid-stream, with its blocks still allocated when StopSong is
    // called.
    answers.eventRoom = 10;
    Install(answers);
    StartSong();
    ASSERT_EQ(SongPlaying, 1);
    // Without blocks in use here, the block count in TearDown would prove nothing about StopSong.
    ASSERT_GT(win16::LiveBlocks(), liveBlocks);

    ForgetCalls();
    StopSong();
    EXPECT_EQ(ControlCalls(), (std::vector<UINT>{OrdStopPlay, OrdDetachClient}));
    // With this at 0, TearDown does not call StopSong again, so its leak checks judge this one
    // call.
    EXPECT_EQ(SongPlaying, 0);
    EXPECT_EQ(StreamingActive, 0);
    EXPECT_EQ(NoteOffCount, 0);
    // Goes through the whole table, not just the first trackCount slots, so a handle left in any
    // slot is caught.
    for (const TrackSlot& record : TrackTable) {
        EXPECT_EQ(record.hEvents, 0);
    }
}

} // namespace
