// The scheduler on hand-made song models, read back as the exact records the driver receives.
#include "hand_model.h"
#include "recording_driver.h"

#include "common/error_codes.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "k3/driver_abi.h"
#include "kernel/host.h"
#include "playback/playback.h"
#include "playback/scheduler.h"
#include "playback/scheduler_internals.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "songfiles/song_model.h"
#include "songfiles/tempo_meter_lists.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace testing_driver;
using namespace hand_model;
using driver_abi::EndOfData;
using driver_abi::OrdConductorQueueFull;
using driver_abi::OrdEventQueueFull;

namespace {

// As a timing value this marks a filler, which moves time on by 240 ticks. Ordinary timings end at
// 239, so 0xF8, which is 248, cannot be mistaken for one.
constexpr BYTE Filler = 0xF8;
constexpr BYTE Meter = 0xE6;
constexpr BYTE Clocks = 0xE4;
constexpr BYTE Tempo = 0xE0;

// A record for one queue goes out with a no-operation of equal timing for the other, so both
// queues cover the same stretch of song time. The track record comes first in either kind of pair.
std::vector<Call> TrackPair(BYTE status, BYTE timing, BYTE data1, BYTE data2, WORD track) {
    return {Track(status, timing, data1, data2, track), ConductorNop(timing)};
}
std::vector<Call> ConductorPair(BYTE command, BYTE timing, BYTE value) {
    return {TrackNop(timing), Conductor(command, timing, value)};
}
std::vector<Call> FillerPair() {
    return {Track(0, Filler, 0, 0, 0), Conductor(0, Filler, 0)};
}
// The normal end of a song sends the conductor record first and the stop after an error sends the
// track record first. The order is all that tells the two apart in the log.
std::vector<Call> EndPair() {
    return {Conductor(EndOfData, 0, 0), Track(EndOfData, 0, 0, 0, 0)};
}
std::vector<Call> StopPair() {
    return {Track(EndOfData, 0, 0, 0, 0), Conductor(EndOfData, 0, 0)};
}

std::vector<Call> Join(std::initializer_list<std::vector<Call>> parts) {
    std::vector<Call> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Tests build a song directly in the scheduler's globals after BeginSong, run ScheduleEvents and
// compare the recorded calls. With the default answers the queues practically never fill, so one
// call schedules a whole song.
class Scheduler : public ::testing::Test {
  protected:
    void SetUp() override {
        win16::ClearFaults();
        Install();
    }
    void TearDown() override {
        win16::ClearFaults();
        BeginSong(SongMidiFormat0); // frees the blocks of the test
        StreamingActive = 0;
        EXPECT_EQ(win16::LockedBlocks(), 0u);
    }
    TempRoot root;
};

TEST_F(Scheduler, StartOfSongQueuesMeterClocksTempoThenTheFirstEvent) {
    BeginSong(SongMidiFormat1);
    SetMeterList({{0, 0, 3, 4}});
    SetTempoList({{0, 0, 100, 0}});
    AddMidiWindow({{30, 0x90, 60, 100}});

    EXPECT_EQ(ScheduleEvents(), NoError);

    // Everything dated 0 goes out with timing 0, and the note carries the 30 ticks. The clocks
    // value is 96 / 4 = 24.
    const auto expected =
        Join({ConductorPair(Meter, 0, 3), ConductorPair(Clocks, 0, 24),
              ConductorPair(Tempo, 0, 100), TrackPair(0x90, 30, 60, 100, 0), EndPair()});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
    EXPECT_EQ(SongClock, 30u);
    EXPECT_EQ(StreamingActive, 0);
    // The window was the track's last (bytesLeft 0): it is finished without opening the file.
    EXPECT_EQ(TrackTable[0].nextTime, NoFurtherTime);
    EXPECT_EQ(TrackTable[0].eventCount, 0);
    // A finished track keeps its block; the next BeginSong frees it.
    EXPECT_NE(TrackTable[0].hEvents, 0);
}

TEST_F(Scheduler, GapsOf240TicksOrMoreAreBridgedByFillers) {
    struct Row {
        uint32_t clock;
        uint32_t eventTime;
        std::vector<BYTE> timings; // Filler for a filler pair
    };
    // A gap of 500 is sent as 240 + 240 + 20, two fillers and then the event with timing 20. A gap
    // of exactly 240 takes one filler and timing 0. In the last row the distance is 255, which is
    // 240 + 15.
    const Row rows[] = {
        {0, 0, {0}},
        {0, 239, {239}},
        {0, 240, {Filler, 0}},
        {0, 241, {Filler, 1}},
        {0, 479, {Filler, 239}},
        {0, 480, {Filler, Filler, 0}},
        {0, 500, {Filler, Filler, 20}},
        {100, 99, {0}},                         // late: at once, clock kept
        {0xFFFFFF00, 0xFFFFFFFF, {Filler, 15}}, // the very last song time still goes out
    };
    for (const Row& row : rows) {
        BeginSong(SongMidiFormat0);
        // Set after BeginSong, which starts a new song state, so that the row's gap is measured
        // from this clock.
        SongClock = row.clock;
        AddMidiWindow({{row.eventTime, 0xC0, 5, 0x55}}); // a program change's second byte
                                                         // goes out as 0
        Install();
        EXPECT_EQ(ScheduleEvents(), NoError);
        std::vector<Call> expected;
        for (BYTE timing : row.timings) {
            const auto pair = timing == Filler ? FillerPair() : TrackPair(0xC0, timing, 5, 0, 0);
            expected.insert(expected.end(), pair.begin(), pair.end());
        }
        expected = Join({expected, EndPair()});
        EXPECT_EQ(Differences(expected, QueuedRecords()), "")
            << "clock " << row.clock << ", event at " << row.eventTime;
        // A late event must not turn the clock back: with the clock at 100 and an event dated 99
        // it stays at 100.
        EXPECT_EQ(SongClock, std::max(row.clock, row.eventTime)) << "event at " << row.eventTime;
    }
}

TEST_F(Scheduler, ItemsAtOneTimeGoMeterTempoNoteOffThenSlotsInOrder) {
    BeginSong(SongComposer);
    SetMeterList({{0, 0, 4, 4}, {60, 0, 2, 2}});
    SetTempoList({{0, 0, 120, 0}, {60, 0, 90, 0}});
    // Slot 5 is filled before slot 2, yet slot 2 is expected first: slot number decides between
    // tracks, not the order of creation.
    PutNoteWindow(5, {Note(60, 0, 5, 70, 80, 0xB0)});
    PutNoteWindow(2, {Note(60, 0, 2, 64, 90, 0xB0)});
    // The fields are time, note, channel and track, so this entry comes out as status 0x91 with
    // note 50 and velocity 0 for track 7.
    NoteOffQueue[0] = {60, 50, 1, 7};
    NoteOffCount = 1;

    EXPECT_EQ(ScheduleEvents(), NoError);

    // The first item dated 60 carries the whole delay and the others follow with timing 0. The
    // half-note meter gives 96 / 2 = 48 clocks.
    const auto expected = Join({ConductorPair(Meter, 0, 4), ConductorPair(Clocks, 0, 24),
                                ConductorPair(Tempo, 0, 120), ConductorPair(Meter, 60, 2),
                                ConductorPair(Clocks, 0, 48), ConductorPair(Tempo, 0, 90),
                                TrackPair(0x91, 0, 50, 0, 7), TrackPair(0xB2, 0, 64, 90, 2),
                                TrackPair(0xB5, 0, 70, 80, 5), EndPair()});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
}

TEST_F(Scheduler, ComposerNotesEndWithQueuedNoteOffs) {
    BeginSong(SongComposer);
    PutNoteWindow(4, {Note(100, 50, 3, 60)});

    EXPECT_EQ(ScheduleEvents(), NoError);

    // The note starts at 100 on channel 3 and lasts 50 ticks, so its end follows with timing 50,
    // as a note-on with velocity 0. The track has no later event by then, which shows that the end
    // pair waits for queued note-offs.
    const auto expected =
        Join({TrackPair(0x93, 100, 60, 100, 4), TrackPair(0x93, 50, 60, 0, 4), EndPair()});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
    EXPECT_EQ(NoteOffCount, 0);
}

TEST_F(Scheduler, OfTwoNoteOffsAtOneTimeTheLaterQueuedGoesFirst) {
    BeginSong(SongTapedeck);
    // Both notes end at 100: the first runs from 0 for 100 ticks, the second from 50 for 50. The
    // second was queued later, so its note-off is sent first.
    AddNoteWindow({Note(0, 100, 0, 60)});
    AddNoteWindow({Note(50, 50, 1, 62)});

    EXPECT_EQ(ScheduleEvents(), NoError);

    const auto expected =
        Join({TrackPair(0x90, 0, 60, 100, 0), TrackPair(0x91, 50, 62, 100, 1),
              TrackPair(0x91, 50, 62, 0, 1), TrackPair(0x90, 0, 60, 0, 0), EndPair()});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
}

TEST_F(Scheduler, NoteOffsAfterTheLastEventDelayTheEndButListEntriesDoNot) {
    BeginSong(SongComposer);
    SetTempoList({{0, 0, 120, 0}, {5000, 0, 60, 0}});
    AddNoteWindow({Note(0, 500, 9, 36, 0)}); // velocity 0 still queues its note-off

    EXPECT_EQ(ScheduleEvents(), NoError);

    // The note-off at 500 needs two fillers and a timing of 20. The tempo entry at 5000 is never
    // sent, because list entries do not keep a song going once tracks and note-offs are done.
    const auto expected =
        Join({ConductorPair(Tempo, 0, 120), TrackPair(0x99, 0, 36, 0, 0), FillerPair(),
              FillerPair(), TrackPair(0x99, 20, 36, 0, 0), EndPair()});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
}

TEST_F(Scheduler, BeatClocksAreWholeNoteClocksOverTheDenominator) {
    struct Row {
        uint8_t denominator;
        uint8_t beatClocks;
    };
    // The division drops the remainder, so 96 / 97 gives 0. A denominator of 0 cannot be divided
    // by and is treated like 4, giving 24.
    const Row rows[] = {{1, 96}, {2, 48}, {3, 32}, {4, 24},  {8, 12},
                        {16, 6}, {96, 1}, {97, 0}, {255, 0}, {0, 24}};
    for (const Row& row : rows) {
        BeginSong(SongMidiFormat0);
        SetMeterList({{0, 0, 5, row.denominator}});
        AddMidiWindow({{0, 0xB0, 7, 100}});
        Install();
        EXPECT_EQ(ScheduleEvents(), NoError);
        const auto expected =
            Join({ConductorPair(Meter, 0, 5), ConductorPair(Clocks, 0, row.beatClocks),
                  TrackPair(0xB0, 0, 7, 100, 0), EndPair()});
        EXPECT_EQ(Differences(expected, QueuedRecords()), "")
            << "denominator " << int(row.denominator);
        EXPECT_EQ(BeatClocks, row.beatClocks) << "denominator " << int(row.denominator);
    }
}

TEST_F(Scheduler, AFullQueueStopsThePassesBeforeAnythingIsQueued) {
    struct Row {
        const char* name;
        uint32_t eventRoom;
        uint32_t conductorRoom;
        unsigned conductorQueries;
    };
    // The event queue is asked first, and if it is full the conductor queue is not asked at all,
    // hence 0 queries in the first row and 1 in the second.
    const Row rows[] = {{"event queue full", 0, 10, 0}, {"conductor queue full", 10, 0, 1}};
    for (const Row& row : rows) {
        BeginSong(SongMidiFormat0);
        SetTempoList({{0, 0, 120, 0}});
        AddMidiWindow({{0, 0x90, 60, 1}});
        Answers answers;
        answers.eventRoom = row.eventRoom;
        answers.conductorRoom = row.conductorRoom;
        Install(answers);

        EXPECT_EQ(ScheduleEvents(), NoError) << row.name;

        EXPECT_EQ(QueuedRecords().size(), 0u) << row.name;
        EXPECT_EQ(CallsOf(OrdEventQueueFull), 1u) << row.name;
        EXPECT_EQ(CallsOf(OrdConductorQueueFull), row.conductorQueries) << row.name;
        // Clock, tempo list and track position must stay as they were, so that a later call picks
        // up at the same item without losing or repeating one.
        EXPECT_EQ(StreamingActive, 1) << row.name;
        EXPECT_EQ(SongClock, 0u) << row.name;
        EXPECT_EQ(TempoList().nextTime, 0u) << row.name;
        EXPECT_EQ(TrackTable[0].eventIndex, 0) << row.name;
    }
}

TEST_F(Scheduler, ClocksPerBeatLeadTheNextCallWhenTheQueueFillsAfterAMeterChange) {
    BeginSong(SongMidiFormat0);
    SetMeterList({{0, 0, 6, 8}});
    AddMidiWindow({{10, 0x90, 60, 1}});
    Answers answers;
    // A meter change also takes a place in the event queue, for its no-operation. One place
    // therefore lets out the meter pair and stops the pass before the clocks pair.
    answers.eventRoom = 1;
    Install(answers);

    EXPECT_EQ(ScheduleEvents(), NoError);
    EXPECT_EQ(Differences(ConductorPair(Meter, 0, 6), QueuedRecords()), "");
    // This flag carries the owed clocks pair over to the next call. Without it the driver would
    // keep the beat length of the old meter.
    EXPECT_EQ(MeterPending, 1);

    ForgetCalls();
    Refill(UINT32_MAX, UINT32_MAX);
    EXPECT_EQ(ScheduleEvents(), NoError);
    // The clocks pair, 96 / 8 = 12, has to come before the note. Its timing is 0 because the clock
    // has not moved, and the note still carries its full 10 ticks.
    const auto expected =
        Join({ConductorPair(Clocks, 0, 12), TrackPair(0x90, 10, 60, 1, 0), EndPair()});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
    EXPECT_EQ(MeterPending, 0);
}

TEST_F(Scheduler, AfterTheEndACallReturnsAtOnceWithoutTheDriver) {
    BeginSong(SongMidiFormat0);
    AddMidiWindow({{0, 0x90, 60, 1}});
    EXPECT_EQ(ScheduleEvents(), NoError);
    ASSERT_EQ(StreamingActive, 0);

    ForgetCalls();
    EXPECT_EQ(ScheduleEvents(), NoError);
    // Not even the queue queries may be made once streaming has ended.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Scheduler, AFailedLockStopsWithTheStopPair) {
    struct Row {
        const char* name;
        unsigned failingLock; // counted from the start of ScheduleEvents
        std::vector<Call> before;
    };
    // Meter, tempo, then the track's window: the first three locks of the song.
    const Row rows[] = {
        {"meter list", 1, {}},
        {"tempo list", 2, Join({ConductorPair(Meter, 0, 4), ConductorPair(Clocks, 0, 24)})},
        {"track window", 3,
         Join({ConductorPair(Meter, 0, 4), ConductorPair(Clocks, 0, 24),
               ConductorPair(Tempo, 0, 120)})},
    };
    for (const Row& row : rows) {
        BeginSong(SongMidiFormat0);
        SetMeterList({{0, 0, 4, 4}});
        SetTempoList({{0, 0, 120, 0}});
        AddMidiWindow({{0, 0x90, 60, 1}});
        Install();
        win16::ClearFaults();
        // Injected after the model is built, so that the count starts with the scheduler's own
        // first lock.
        win16::InjectFault(win16::KernelCall::GlobalLock, row.failingLock);

        EXPECT_EQ(ScheduleEvents(), ErrorLockingMemory) << row.name;

        // What was queued before the failing lock stays queued, and the stop pair follows it, so
        // the driver still receives an end in both queues.
        EXPECT_EQ(Differences(Join({row.before, StopPair()}), QueuedRecords()), "") << row.name;
        EXPECT_EQ(StreamingActive, 0) << row.name;
        EXPECT_EQ(MeterPending, 0) << row.name;
        EXPECT_EQ(win16::LockedBlocks(), 0u) << row.name;
        win16::ClearFaults();
    }
}

TEST_F(Scheduler, ARefillWhenTheSongFileHasGoneStopsWith1509) {
    BeginSong(SongMidiFormat0);
    std::strcpy(SongPath, "C:\\KADENZO3\\GONE.MID");
    // The 12 bytes still unread make the scheduler go to the file once the window is used up. The
    // event already in memory goes out before that refill fails.
    AddMidiWindow({{0, 0x90, 60, 1}}, 12);
    const unsigned openFiles = win16::OpenFiles();

    EXPECT_EQ(ScheduleEvents(), ErrorReadingFile);

    const auto expected = Join({TrackPair(0x90, 0, 60, 1, 0), StopPair()});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
    EXPECT_EQ(StreamingActive, 0);
    EXPECT_EQ(win16::OpenFiles(), openFiles);
}

TEST_F(Scheduler, ALateItemGoesOutAtOnceAndKeepsTheClock) {
    // A Tapedeck track whose times go backwards, and a tempo list out of time order.
    BeginSong(SongTapedeck);
    SetTempoList({{0, 0, 120, 0}, {300, 0, 90, 0}, {200, 0, 60, 0}});
    AddNoteWindow(
        {Note(100, 0, 0, 60, 1, 0xB0), Note(400, 0, 0, 61, 1, 0xB0), Note(50, 20, 0, 62)});

    EXPECT_EQ(ScheduleEvents(), NoError);

    // The clock runs 0, 100, 300, 300, 400, 400, 420. The tempo dated 200 comes after the one at
    // 300 and goes out with timing 0, as does the note dated 50 after the event at 400. That
    // note's length counts from the time it was really sent, so it ends at 400 + 20 and not at 70.
    const auto expected = Join({ConductorPair(Tempo, 0, 120), TrackPair(0xB0, 100, 60, 1, 0),
                                ConductorPair(Tempo, 200, 90), ConductorPair(Tempo, 0, 60),
                                TrackPair(0xB0, 100, 61, 1, 0), TrackPair(0x90, 0, 62, 100, 0),
                                TrackPair(0x90, 20, 62, 0, 0), EndPair()});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
    EXPECT_EQ(SongClock, 420u);
}

TEST_F(Scheduler, AFullNoteOffQueueEndsTheEarliestNoteFirst) {
    BeginSong(SongComposer);
    // Fills the queue to its last place in ascending time, starting at 1000, so the entry to be
    // given up first is note 0.
    for (uint16_t i = 0; i < NoteOffCapacity; ++i) {
        NoteOffQueue[i] = {1000u + i, static_cast<uint8_t>(i % 128), 2, 1};
    }
    NoteOffCount = NoteOffCapacity;
    AddNoteWindow({Note(10, 5, 4, 70)});
    Answers answers;
    // Each pair takes one place in the event queue, so the run stops after three pairs with most
    // of the queue still waiting.
    answers.eventRoom = 3;
    Install(answers);

    EXPECT_EQ(ScheduleEvents(), NoError);

    // The new note at 10 needs a place for its note-off, so the note due at 1000 is ended at 10
    // instead, and the new note starts with timing 0 behind it.
    const auto expected = Join({TrackPair(0x92, 10, 0, 0, 1), TrackPair(0x94, 0, 70, 100, 0),
                                TrackPair(0x94, 5, 70, 0, 0)});
    EXPECT_EQ(Differences(expected, QueuedRecords()), "");
    // One entry was ended early, the new one was added and then played at 15, which leaves one
    // fewer than at the start, beginning with the entry at 1001.
    EXPECT_EQ(NoteOffCount, NoteOffCapacity - 1);
    EXPECT_EQ(uint32_t{NoteOffQueue[0].time}, 1001u); // a copy: the entry is packed
}

TEST_F(Scheduler, NoteOffQueueStaysInTimeOrderNewestFirstAmongEquals) {
    struct Row {
        const char* name;
        std::vector<uint32_t> times; // inserted in this order; the note is the insertion number
    };
    const Row rows[] = {
        {"ascending", {1, 2, 3, 4}},
        {"descending", {4, 3, 2, 1}},
        {"all equal", {7, 7, 7, 7}},
        {"mixed", {5, 1, 5, 3, 1, 9, 5, 0}},
        {"wide", {0xFFFFFFFF, 0, 0x80000000, 0xFFFFFFFF, 1}},
    };
    for (const Row& row : rows) {
        // Setting the count to 0 empties the queue, since entries beyond the count are not looked
        // at.
        NoteOffCount = 0;
        struct Model {
            uint32_t time;
            uint8_t note;
        };
        std::vector<Model> model;
        for (size_t i = 0; i < row.times.size(); ++i) {
            const auto note = static_cast<uint8_t>(i);
            InsertNoteOff(row.times[i], note, 1, 2);
            // The model inserts before the first entry that is not earlier, which puts the newest
            // first among equals. The mixed row ends up with the notes 7, 4, 1, 3, 6, 2, 0, 5, and
            // with 1, 3, 6, 2, 0, 5 after two are taken out.
            auto at = std::find_if(model.begin(), model.end(),
                                   [&](const Model& m) { return m.time >= row.times[i]; });
            model.insert(at, Model{row.times[i], note});
        }
        // Take out the front twice, as the scheduler does, and compare what stays.
        for (int taken = 0; taken < 2 && !model.empty(); ++taken) {
            RemoveFirstNoteOff();
            model.erase(model.begin());
        }
        ASSERT_EQ(NoteOffCount, model.size()) << row.name;
        for (size_t i = 0; i < model.size(); ++i) {
            // The entries are packed: their times are read as copies.
            const NoteOffEntry& entry = NoteOffQueue[i];
            EXPECT_EQ(uint32_t{entry.time}, model[i].time) << row.name << " entry " << i;
            EXPECT_EQ(entry.note, model[i].note) << row.name << " entry " << i;
            EXPECT_EQ(entry.track, 2) << row.name << " entry " << i;
        }
    }
    NoteOffCount = 0;
}

} // namespace

namespace {

// The song time at which each conductor command of the queued records takes effect.
std::vector<std::pair<uint32_t, Call>> TimedConductorRecords() {
    // The conductor records alone are enough to rebuild song time, because each pair repeats its
    // timing in the conductor queue. A filler adds OverflowTicks and any other timing adds itself;
    // clocks, no-operations and the end move the time but are not listed.
    std::vector<std::pair<uint32_t, Call>> timed;
    uint32_t time = 0;
    for (const Call& call : QueuedRecords()) {
        if (call.ordinal != driver_abi::OrdQueueConductor) {
            continue;
        }
        const BYTE timing = driver_abi::RecordTiming(call.record);
        time += timing == Filler ? driver_abi::OverflowTicks : timing;
        const BYTE code = driver_abi::RecordCode(call.record);
        if (code == Tempo || code == Meter) {
            timed.emplace_back(time, call);
        }
    }
    return timed;
}

TEST_F(Scheduler, TempoAndMeterChangesInLaterWindowsOfAFormat0TrackAreTakenUp) {
    // One track: a tempo at the start, then 150 events, so that the later tempo change and time
    // signature arrive with the second window, after both list heads have used up their lists.
    fixtures::MidiTrack track;
    track.Tempo(0, 500000);
    // 75 notes of two events 10 ticks apart take 1500 ticks, the time at which the next tempo and
    // meter are expected. The five notes after them add 100, which gives 1600.
    for (int i = 0; i < 75; ++i) {
        track.NoteOn(10, 0, 60, 100).NoteOff(10, 0, 60);
    }
    // The tempo is given in microseconds per quarter note, so 1000000 means 60 beats a minute, and
    // the 400000 further down means 150. The time signature's second number is a power of two,
    // which makes this 3/8.
    track.Tempo(0, 1000000).TimeSignature(0, 3, 3);
    for (int i = 0; i < 5; ++i) {
        track.NoteOn(10, 0, 62, 100).NoteOff(10, 0, 62);
    }
    track.Tempo(0, 400000).NoteOn(10, 0, 64, 100).NoteOff(10, 0, 64).EndOfTrack();
    root.WriteFile("C:\\KADENZO3\\FORMAT0.MID", fixtures::MidiFile(0, 120, {track.body()}));

    SongType = SongMidiFormat0;
    // The scheduler opens the file again by this path for each refill; the handle opened below
    // serves the first load and is closed before scheduling.
    std::strcpy(SongPath, "C:\\KADENZO3\\FORMAT0.MID");
    BeginSong(SongMidiFormat0);
    HFILE file = _lopen(SongPath, READ);
    ASSERT_NE(file, HFILE_ERROR);
    ASSERT_EQ(LoadSong(file, AnnounceTrack), NoError);
    _lclose(file);
    // Proves that the load saw the first tempo alone, so the later changes can reach the lists
    // only through a refill.
    ASSERT_EQ(tempoCount, 1u);
    Install();

    EXPECT_EQ(ScheduleEvents(), NoError);

    // The file has no time signature at the start, so the meter of 4 at time 0 is the default. At
    // 1500 the meter comes before the tempo although the track holds them the other way round.
    const std::vector<std::pair<uint32_t, Call>> expected = {
        {0, Conductor(Meter, 0, 4)},      {0, Conductor(Tempo, 0, 120)},
        {1500, Conductor(Meter, 0, 3)},   {1500, Conductor(Tempo, 0, 60)},
        {1600, Conductor(Tempo, 0, 150)},
    };
    const auto actual = TimedConductorRecords();
    // Has to stop the test on a mismatch, since the loop indexes both lists. Time, code and value
    // are compared, but not the timing byte, which the expected records simply leave at 0.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first) << "change " << i;
        EXPECT_EQ(driver_abi::RecordCode(actual[i].second.record),
                  driver_abi::RecordCode(expected[i].second.record))
            << "change " << i;
        EXPECT_EQ(driver_abi::RecordValue(actual[i].second.record),
                  driver_abi::RecordValue(expected[i].second.record))
            << "change " << i;
    }
    EXPECT_EQ(StreamingActive, 0);
}

} // namespace
