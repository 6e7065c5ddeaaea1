/*
 * Checks which messages, tempo changes and meters a k3::Sequencer hands to a sink, and on which
 * tick and frame. The tests queue track and conductor records, call Start with the frame of tick
 * 0, then call Advance, which passes what has fallen due to a RecordingSink whose played list is
 * compared with the expected one. Timing bytes are gaps after the previous record of the same
 * queue, so the helpers build pairs with equal gaps to keep both queues on one tick. Expected
 * frames follow from a tick lasting Rate / (2 * bpm) frames.
 */
#include "recording_sink.h"
#include "sequencer.h"

#include "k3/driver_abi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace driver_abi;
using k3::Sequencer;

namespace {

// At 48000 frames a second and 100 quarter notes a minute a tick lasts exactly 240 frames.
constexpr uint32_t Rate = 48000;
// A quarter note at this tempo lasts 48000 * 60 / 100 = 28800 frames, which at 240 frames a tick
// makes 120 ticks to the quarter.
constexpr uint64_t FramesPerTickAt100 = 240;
// Being nonzero, it makes a frame counted from 0 instead of from the start fail the comparison.
constexpr uint64_t Origin = 1000; // the song starts on this frame

constexpr DWORD NoteOn(BYTE timing, BYTE note) {
    return TrackRecord(0x90, timing, note, 100);
}
constexpr DWORD EventNop(BYTE timing) {
    return TrackRecord(NoOperation, timing, 0, 0);
}
constexpr DWORD ConductorNop(BYTE timing) {
    return ConductorRecord(NoOperation, timing, 0);
}

// One record pair as the program queues them: the track record first, then the conductor record,
// both with the same timing byte.
struct Pair {
    DWORD track;
    DWORD conductor;
};

// The conductor side gets a no-operation with the same gap; without it the conductor queue would
// fall behind by that many ticks and later tempo records would land too early.
Pair Event(DWORD track) {
    return {track, ConductorNop(RecordTiming(track))};
}
// Mirror of Event(): the track side waits out the conductor record's gap.
Pair Conductor(DWORD conductor) {
    return {EventNop(RecordTiming(conductor)), conductor};
}
// Moves both queues on by 240 ticks, for gaps that don't fit a timing byte, whose largest plain
// value is 239.
Pair Filler() {
    return {EventNop(TimingOverflow), ConductorNop(TimingOverflow)};
}
Pair End() {
    return {TrackRecord(EndOfData, 0, 0, 0), ConductorRecord(EndOfData, 0, 0)};
}

// Queues all the pairs, starts the song at Origin and returns what one Advance up to the given
// frame played. Pass a sequencer as kept to read its defects or advance it further afterwards;
// otherwise a local one is used and dropped.
std::vector<Played> Play(const std::vector<Pair>& pairs, uint64_t until = UINT64_MAX,
                         Sequencer* kept = nullptr) {
    Sequencer local(Rate);
    Sequencer& sequencer = kept != nullptr ? *kept : local;
    for (const Pair& pair : pairs) {
        sequencer.QueueEvent(pair.track, 1);
        sequencer.QueueConductor(pair.conductor);
    }
    // Starting after the queueing relies on Start keeping the records that already wait.
    sequencer.Start(Origin, {});
    RecordingSink sink;
    sequencer.Advance(until, sink);
    return sink.played;
}

Played Note(uint64_t tick, BYTE note, uint64_t frame) {
    return {Played::Message, frame, tick, 0x90, note, 100};
}
// Holds only for a song started at Origin that has stayed at 100 bpm since; after a tempo change
// or another start, use Note() with the frame worked out. Tick 10 gives 1000 + 10 * 240 = 3400.
Played NoteAt100(uint64_t tick, BYTE note) {
    return Note(tick, note, Origin + tick * FramesPerTickAt100);
}

} // namespace

TEST(Sequencer, TimingBytesAndOverflowsGiveTicksAndFrames) {
    struct Row {
        const char* what;
        std::vector<Pair> pairs;
        std::vector<Played> expected;
    };
    // In the 500 tick row, 240 + 240 + 20 ticks end on frame 1000 + 500 * 240 = 121000. The row
    // with codes beside an overflow expects neither the note 60 nor a tempo entry. The program
    // change row puts 0xFF in the unused second data byte and expects a 0 there, so that byte must
    // not reach the sink.
    const std::vector<Row> rows = {
        {"timing 0 plays on the start", {Event(NoteOn(0, 60))}, {NoteAt100(0, 60)}},
        {"timing bytes add up",
         {Event(NoteOn(10, 60)), Event(NoteOn(5, 61))},
         {NoteAt100(10, 60), NoteAt100(15, 61)}},
        {"largest timing byte", {Event(NoteOn(239, 60))}, {NoteAt100(239, 60)}},
        {"an overflow is 240 ticks and no message",
         {Filler(), Event(NoteOn(0, 60))},
         {NoteAt100(240, 60)}},
        {"500 ticks: two overflows and 20",
         {Filler(), Filler(), Event(NoteOn(20, 60))},
         {NoteAt100(500, 60)}},
        {"an overflow ignores the code beside it",
         {{TrackRecord(0x90, TimingOverflow, 60, 100),
           ConductorRecord(ConductorTempo, TimingOverflow, 50)},
          Event(NoteOn(0, 61))},
         {NoteAt100(240, 61)}},
        {"no-operations advance time only",
         {Event(EventNop(100)), Event(EventNop(100)), Event(NoteOn(1, 60))},
         {NoteAt100(201, 60)}},
        {"program change carries one data byte",
         {Event(TrackRecord(0xC3, 4, 17, 0xFF))},
         {{Played::Message, Origin + 4 * FramesPerTickAt100, 4, 0xC3, 17, 0}}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Play(row.pairs), row.expected) << row.what;
    }
}

TEST(Sequencer, TempoChangesGiveTheFramesOfTheTempoMap) {
    // 100 bpm: 240 frames a tick; 200 bpm: 120; 150 bpm: 160.
    const std::vector<Played> played =
        Play({Event(NoteOn(0, 60)), Conductor(ConductorRecord(ConductorTempo, 120, 200)),
              Event(NoteOn(60, 61)), Conductor(ConductorRecord(ConductorTempo, 0, 150)),
              Event(NoteOn(30, 62)), Filler(), Event(NoteOn(0, 63))});
    // The tempo in force up to here is still 100, so these 120 ticks cost 240 frames each: 1000 +
    // 28800 = 29800.
    const uint64_t at120 = Origin + 120 * 240;
    // 60 ticks at 200 bpm add 7200 frames, giving 37000. The last note is 30 + 240 ticks further
    // on, all at 160 frames a tick.
    const uint64_t at180 = at120 + 60 * 120;
    const std::vector<Played> expected = {
        Note(0, 60, Origin),
        {Played::Tempo, at120, 120, 200, 0, 0},
        {Played::Tempo, at180, 180, 150, 0, 0}, // at one tick the conductor leads
        Note(180, 61, at180),
        Note(210, 62, at180 + 30 * 160),
        Note(450, 63, at180 + 270 * 160),
    };
    EXPECT_EQ(played, expected);
}

TEST(Sequencer, ManyTempoChangesDoNotDrift) {
    // Tempi whose tick lengths in frames are fractions (44100 / (2 * bpm)); the exact frame of
    // every note is computed here over the common denominator 2 * lcm(97, 101, 103) frames.
    constexpr uint32_t OddRate = 44100;
    const BYTE tempi[] = {97, 101, 103};
    // Divisible by 2 * bpm for each of the three tempi, so the reference sum stays in whole
    // numbers. For 97 bpm, 2018182 / 194 = 10403 exactly.
    constexpr unsigned __int128 Denominator = 2ull * 97 * 101 * 103;
    Sequencer sequencer(OddRate);
    sequencer.Start(0, {});
    RecordingSink sink;
    unsigned __int128 exact = 0; // frames times Denominator
    uint64_t worst = 0;
    constexpr int Changes = 20000;
    for (int i = 0; i < Changes; ++i) {
        const BYTE bpm = tempi[i % 3];
        // Runs from 1 to 239: never 0, so time moves on in each round, and never above the largest
        // plain timing byte, so no overflow record is needed.
        const BYTE gap = static_cast<BYTE>(1 + (i * 37) % 239);
        // With gap 0 the tempo falls on the tick of the previous round's note and governs the
        // whole gap up to the next one. The records go in and play round by round, so the queues
        // stay nearly empty.
        sequencer.QueueConductor(ConductorRecord(ConductorTempo, 0, bpm));
        sequencer.QueueEvent(EventNop(0), 0);
        sequencer.QueueEvent(NoteOn(gap, 60), 1);
        sequencer.QueueConductor(ConductorNop(gap));
        sink.played.clear();
        sequencer.Advance(UINT64_MAX, sink);
        exact += static_cast<unsigned __int128>(gap) * OddRate * (Denominator / (2u * bpm));
        // The division drops the fraction, so a note is expected on the whole frame at or before
        // its exact time. Rounding each gap by itself would build up an error over the rounds.
        const uint64_t expected = static_cast<uint64_t>(exact / Denominator);
        ASSERT_FALSE(sink.played.empty());
        // The tempo entry comes before the note in this round's list, so the last entry is the
        // note.
        const uint64_t got = sink.played.back().frame;
        // Subtracts the smaller from the larger, since an unsigned difference would wrap when the
        // note is early.
        worst = std::max(worst, got > expected ? got - expected : expected - got);
    }
    EXPECT_EQ(worst, 0u) << "frames off the exact tempo map after " << Changes << " changes";
}

TEST(Sequencer, QueuesStayInStepAndConductorLeadsAtOneTick) {
    // The meter, its clocks per beat, the tempo and a note, all at tick 30 after a note at 0.
    const std::vector<Played> played =
        Play({Event(NoteOn(0, 60)), Conductor(ConductorRecord(ConductorBeatsPerBar, 30, 3)),
              Conductor(ConductorRecord(ConductorBeatClocks, 0, 12)),
              Conductor(ConductorRecord(ConductorTempo, 0, 200)), Event(NoteOn(0, 61)),
              Event(NoteOn(10, 62))});
    // Frame 8200. The tempo changes on this tick, so the 10 ticks to the last note take 120 frames
    // each and it plays on 9400.
    const uint64_t at30 = Origin + 30 * 240;
    const std::vector<Played> expected = {
        Note(0, 60, Origin),
        {Played::Meter, at30, 30, 3, 12, 0},
        {Played::Tempo, at30, 30, 200, 0, 0},
        Note(30, 61, at30),
        Note(40, 62, at30 + 10 * 120),
    };
    EXPECT_EQ(played, expected);
}

TEST(Sequencer, MeterTakesItsClocksFromTheRecordThatFollows) {
    struct Row {
        const char* what;
        std::vector<Pair> pairs;
        std::vector<Played> expected;
    };
    // A beats record can't be played until the next conductor record shows whether clocks follow.
    // In the second row that next record is a no-operation at tick 10, yet the meter must keep
    // tick 0 and its frame. In the last row the end record has to release the waiting meter.
    const std::vector<Row> rows = {
        {"beats then clocks make one meter",
         {Conductor(ConductorRecord(ConductorBeatsPerBar, 0, 6)),
          Conductor(ConductorRecord(ConductorBeatClocks, 0, 36))},
         {{Played::Meter, Origin, 0, 6, 36, 0}}},
        {"beats alone keep the clocks in force (24 from the start)",
         {Conductor(ConductorRecord(ConductorBeatsPerBar, 0, 5)), Event(NoteOn(10, 60))},
         {{Played::Meter, Origin, 0, 5, 24, 0}, NoteAt100(10, 60)}},
        {"clocks alone keep the beats in force (4 from the start)",
         {Conductor(ConductorRecord(ConductorBeatClocks, 0, 48))},
         {{Played::Meter, Origin, 0, 4, 48, 0}}},
        {"a meter at the end is not lost",
         {Conductor(ConductorRecord(ConductorBeatsPerBar, 0, 7)), End()},
         {{Played::Meter, Origin, 0, 7, 24, 0}}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Play(row.pairs), row.expected) << row.what;
    }
}

TEST(Sequencer, AdvancePlaysOnlyWhatIsDueBeforeTheFrame) {
    Sequencer sequencer(Rate);
    const std::vector<Pair> pairs = {Event(NoteOn(0, 60)), Event(NoteOn(10, 61)),
                                     Event(NoteOn(10, 62))};
    const uint64_t at10 = Origin + 10 * 240;
    // The limit is exclusive: the note at tick 10 lies exactly on frame 3400 and must wait. The
    // next Advance, one frame further, takes it without a new Start.
    EXPECT_EQ(Play(pairs, at10, &sequencer), std::vector<Played>{NoteAt100(0, 60)});
    RecordingSink sink;
    sequencer.Advance(at10 + 1, sink);
    EXPECT_EQ(sink.played, std::vector<Played>{NoteAt100(10, 61)});
    // A full sink must leave the due note in the queue, not drop it; once there is room it still
    // carries its own tick 20 and frame 5800.
    sink.room = false;
    sequencer.Advance(UINT64_MAX, sink);
    EXPECT_EQ(sink.played.size(), 1u) << "a sink without room gets nothing more";
    sink.room = true;
    sequencer.Advance(UINT64_MAX, sink);
    EXPECT_EQ(sink.played.back(), NoteAt100(20, 62));
}

TEST(Sequencer, EndsOnlyWhenBothQueuesHavePlayedTheirEnd) {
    Sequencer sequencer(Rate);
    RecordingSink sink;
    sequencer.QueueEvent(NoteOn(50, 60), 1);
    sequencer.QueueConductor(ConductorNop(50));
    // The conductor queue ends here while the event queue merely runs empty, which must not count
    // as an end.
    sequencer.QueueConductor(ConductorRecord(EndOfData, 0, 0));
    sequencer.Start(Origin, {});
    sequencer.Advance(UINT64_MAX, sink);
    EXPECT_FALSE(sequencer.Ended()) << "the event queue has not ended";
    sequencer.QueueEvent(TrackRecord(EndOfData, 0, 0, 0), 0);
    sequencer.QueueEvent(NoteOn(0, 61), 1); // after the end: never played
    sequencer.Advance(UINT64_MAX, sink);
    EXPECT_TRUE(sequencer.Ended());
    // The end records have gap 0, so the song ends on the frame of its last note, 1000 + 12000 =
    // 13000.
    EXPECT_EQ(sequencer.EndFrame(), Origin + 50 * 240);
    EXPECT_EQ(sink.played, std::vector<Played>{NoteAt100(50, 60)});

    // A new start plays what was queued after the end, from tick 0.
    sink.played.clear();
    // Ticks and frames count afresh from the new origin. The note left behind the end has no
    // conductor partner, and at tick 0 it must play without one.
    sequencer.Start(5000, {});
    EXPECT_FALSE(sequencer.Ended());
    sequencer.Advance(UINT64_MAX, sink);
    EXPECT_EQ(sink.played, std::vector<Played>{Note(0, 61, 5000)});
}

TEST(Sequencer, QueuesReportFullAtTheirCapacityAndStopForgetsThem) {
    Sequencer sequencer(Rate);
    for (std::size_t i = 0; i < Sequencer::QueueCapacity; ++i) {
        ASSERT_FALSE(sequencer.EventQueueFull()) << i;
        ASSERT_FALSE(sequencer.ConductorQueueFull()) << i;
        sequencer.QueueEvent(NoteOn(1, 60), 1);
        sequencer.QueueConductor(ConductorNop(1));
    }
    EXPECT_TRUE(sequencer.EventQueueFull());
    EXPECT_TRUE(sequencer.ConductorQueueFull());
    EXPECT_FALSE(sequencer.QueueEvent(NoteOn(1, 60), 1));
    EXPECT_FALSE(sequencer.QueueConductor(ConductorNop(1)));
    // One refused record from each queue; a refused record is counted as well as answered with
    // false.
    EXPECT_EQ(sequencer.Defects().queueOverflow, 2u);

    // Playing frees room as the records fall due.
    sequencer.Start(0, {});
    RecordingSink sink;
    // The notes lie one tick apart from tick 1, so the tenth is on frame 2400, and the exclusive
    // limit needs the + 1 to include it.
    sequencer.Advance(10 * 240 + 1, sink);
    EXPECT_EQ(sink.played.size(), 10u);
    EXPECT_FALSE(sequencer.EventQueueFull());

    sequencer.Stop();
    EXPECT_EQ(sequencer.QueuedEvents(), 0u);
    EXPECT_EQ(sequencer.QueuedConductor(), 0u);
    sequencer.Advance(UINT64_MAX, sink);
    EXPECT_EQ(sink.played.size(), 10u) << "nothing plays after a stop";
}

TEST(Sequencer, FaultyRecordsAreSkippedAndNamed) {
    struct Row {
        const char* what;
        Pair pair;
        // Pointer to the one counter the row should raise. Comparing it with Total() also proves
        // that no other counter moved.
        uint32_t k3::RecordDefects::*defect;
        std::vector<Played> expected;
    };
    // The last row builds its pair by hand, because Event() would copy the bad 0xF0 into the
    // conductor record too and the defect is expected once.
    const std::vector<Row> rows = {
        {"status without its top bit",
         Event(TrackRecord(0x45, 0, 1, 2)),
         &k3::RecordDefects::notChannelMessage,
         {}},
        {"system message as status",
         Event(TrackRecord(0xF0, 0, 1, 2)),
         &k3::RecordDefects::notChannelMessage,
         {}},
        {"data byte with its top bit",
         Event(TrackRecord(0x90, 0, 0x80, 2)),
         &k3::RecordDefects::badDataByte,
         {}},
        {"second data byte with its top bit",
         Event(TrackRecord(0xB0, 0, 7, 0x81)),
         &k3::RecordDefects::badDataByte,
         {}},
        {"tempo 0 would stop time",
         Conductor(ConductorRecord(ConductorTempo, 0, 0)),
         &k3::RecordDefects::zeroTempo,
         {}},
        {"unknown conductor command",
         Conductor(ConductorRecord(0xE1, 0, 64)),
         &k3::RecordDefects::unknownCommand,
         {}},
        {"timing byte 0xF0 plays with no gap",
         {NoteOn(0xF0, 60), ConductorNop(0)},
         &k3::RecordDefects::badTimingByte,
         {NoteAt100(0, 60)}},
    };
    for (const Row& row : rows) {
        Sequencer sequencer(Rate);
        const std::vector<Played> played =
            Play({row.pair, Event(NoteOn(10, 70))}, UINT64_MAX, &sequencer);
        std::vector<Played> expected = row.expected;
        expected.push_back(NoteAt100(10, 70));
        EXPECT_EQ(played, expected) << row.what;
        EXPECT_EQ(sequencer.Defects().*row.defect, 1u) << row.what;
        EXPECT_EQ(sequencer.Defects().Total(), sequencer.Defects().*row.defect) << row.what;
    }
}

TEST(Sequencer, LateRecordsPlayAtOnceAndInOrder) {
    // The queues ran dry: records arrive after their time. They play at once, and never on a
    // frame before one already played.
    Sequencer sequencer(Rate);
    RecordingSink sink;
    sequencer.Start(0, {});
    sequencer.QueueEvent(NoteOn(0, 60), 1);
    sequencer.QueueConductor(ConductorNop(0));
    sequencer.Advance(100000, sink);
    sequencer.QueueEvent(NoteOn(10, 61), 1);
    sequencer.QueueConductor(ConductorNop(10));
    sequencer.QueueEvent(NoteOn(200, 62), 1);
    sequencer.QueueConductor(ConductorNop(200));
    sequencer.Advance(200000, sink);
    // Late notes keep the frames the tempo map gives them, 2400 and 50400, although Advance had
    // already reached 100000.
    const std::vector<Played> expected = {Note(0, 60, 0), Note(10, 61, 2400),
                                          Note(210, 62, 210 * 240)};
    EXPECT_EQ(sink.played, expected);
}
