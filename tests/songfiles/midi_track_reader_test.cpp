/*
 * Loads MIDI songs built in memory and checks what the reader makes of them: decoded events, song
 * times, tempo and meter lists, and the state of the track slot. A load fills only the first
 * window of a track; the refill tests keep the file open and call ReadMidiWindow for the rest.
 * Results arrive in shared tables such as TrackTable, so tests that load several songs release the
 * model before the next one.
 */
#include "song_test_support.h"

#include "driver/music_driver.h"
#include "kernel/host.h"
#include "playback/playback.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "songfiles/tempo_meter_lists.h"
#include "songfiles/track_readers.h"
#include "win16.h"

#include <optional>

using fixtures::Bytes;
using fixtures::MidiChunk;
using fixtures::MidiFile;
using fixtures::MidiHeader;
using fixtures::MidiTrack;

namespace {

// A copy of a decoded event that can be compared and printed, kept apart from the stored record so
// that a meaningless second data byte can be left out.
struct Event {
    uint32_t time;
    uint8_t status, data1;
    std::optional<uint8_t> data2; // none for program change and channel pressure
};
struct Entry {
    uint32_t time;
    uint8_t a, b; // bpm (b unused), or numerator and denominator
};

std::vector<Event> Events(uint16_t track) {
    std::vector<Event> events;
    for (const MidiEvent& e : MidiWindow(track)) {
        // The mask matches status 0xC0 to 0xDF, the messages with one data byte: 0xC5 and 0xD3
        // both give 0xC0, while 0xE4 gives 0xE0. Their data2 is dropped so that no test depends on
        // what the reader stores there.
        bool oneByte = (e.status & 0xE0) == 0xC0;
        events.push_back(
            {e.time, e.status, e.data1, oneByte ? std::nullopt : std::optional(e.data2)});
    }
    return events;
}

// Makes a failed comparison readable, with a dash for an absent second byte. The longest entry is
// well under the 64 characters of the buffer.
std::string Describe(const std::vector<Event>& events) {
    std::string s;
    for (const Event& e : events) {
        char text[64];
        std::snprintf(text, sizeof text, "{%u %02X %02X %s} ", e.time, e.status, e.data1,
                      e.data2 ? std::to_string(*e.data2).c_str() : "-");
        s += text;
    }
    return s;
}

// EXPECT_EQ on two vectors needs this operator for their elements. It is found because it lives in
// the same namespace as Event.
bool operator==(const Event& a, const Event& b) {
    return a.time == b.time && a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
}

} // namespace

class MidiReaderTest : public SongTest {};

// One track of raw bytes, loaded as a format 0 song of division 96.
TEST_F(MidiReaderTest, DecodesTheEventsOfATrack) {
    struct Row {
        const char* name;
        Bytes body;
        std::vector<Event> events;
        std::vector<Entry> tempos = {{0, 120, 0}}; // the default unless the track gives some
        std::vector<Entry> meters = {{0, 4, 4}};
        uint8_t channel = 0;
    };
    // Song time runs at 120 units to the quarter, so at division 96 a delta of 0x60 becomes 120
    // and 0x10 becomes 20. A note-off is expected as a note-on with velocity 0 on the same
    // channel: 0x83 becomes 0x93. The meter's denominator is a power of two, so 3 gives 8, and
    // powers of 8 and 255 are held at 128. A channel prefix of 9 is announced as 10, counting from
    // one. A data byte with no status before it ends the track, even though a valid event follows.
    const Row rows[] = {
        {"running status",
         {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00},
         {{0, 0x90, 0x3C, 0x40}, {120, 0x90, 0x3C, 0x00}}},
        {"note-off", {0x00, 0x83, 0x3C, 0x40}, {{0, 0x93, 0x3C, 0x00}}},
        {"note-off in running status",
         {0x00, 0x83, 0x3C, 0x40, 0x30, 0x3E, 0x7F},
         {{0, 0x93, 0x3C, 0x00}, {60, 0x93, 0x3E, 0x00}}},
        {"program change twice",
         {0x00, 0xC5, 0x07, 0x00, 0x3C},
         {{0, 0xC5, 0x07, {}}, {0, 0xC5, 0x3C, {}}}},
        {"the other channel messages",
         {0x00, 0xA1, 0x3C, 0x10, 0x00, 0xB2, 0x07, 0x64, 0x00, 0xD3, 0x40, 0x00, 0xE4, 0x00, 0x40},
         {{0, 0xA1, 0x3C, 0x10},
          {0, 0xB2, 0x07, 0x64},
          {0, 0xD3, 0x40, {}},
          {0, 0xE4, 0x00, 0x40}}},
        {"tempo",
         {0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x40},
         {{120, 0x90, 0x3C, 0x40}},
         {{120, 120, 0}}},
        {"time signature",
         {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0x90, 0x3C, 0x40},
         {{0, 0x90, 0x3C, 0x40}},
         {{0, 120, 0}},
         {{0, 6, 8}}},
        {"a denominator power past a byte",
         {0x00, 0xFF, 0x58, 0x04, 0x03, 0x08, 0x18, 0x08, 0x00, 0xFF,
          0x58, 0x04, 0x03, 0xFF, 0x18, 0x08, 0x00, 0x90, 0x3C, 0x40},
         {{0, 0x90, 0x3C, 0x40}},
         {{0, 120, 0}},
         {{0, 3, 128}, {0, 3, 128}}},
        {"channel prefix",
         {0x00, 0xFF, 0x20, 0x01, 0x09, 0x00, 0x90, 0x3C, 0x40},
         {{0, 0x90, 0x3C, 0x40}},
         {{0, 120, 0}},
         {{0, 4, 4}},
         10},
        {"system exclusive",
         {0x00, 0xF0, 0x05, 1, 2, 3, 4, 5, 0x00, 0x90, 0x3C, 0x40},
         {{0, 0x90, 0x3C, 0x40}}},
        {"a long meta event",
         MidiTrack().Meta(0, 0x01, Bytes(200, 'x')).NoteOn(5, 0, 0x3C, 0x40).body(),
         {{6, 0x90, 0x3C, 0x40}}},
        {"other meta events",
         {0x00, 0xFF, 0x03, 0x02, 'H', 'i', 0x10, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00},
         {{20, 0x90, 0x3C, 0x40}}},
        {"delta time of four bytes with the top bit set",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x3C, 0x40},
         {{static_cast<uint32_t>(0x0FFFFFFFull * 120 / 96), 0x90, 0x3C, 0x40}}},
        {"a data byte before any status", {0x00, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40}, {}},
        {"an event cut off by the chunk's end",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3E},
         {{0, 0x90, 0x3C, 0x40}}},
        {"a system event longer than the chunk",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x7F, 1, 2},
         {{0, 0x90, 0x3C, 0x40}}},
        {"only the end of the track", {0x00, 0xFF, 0x2F, 0x00}, {}},
        // A meta or system status byte is the running status too: the data byte after it is a
        // meta type, or the length of a system message.
        {"running status after a meta event",
         {0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0x90, 0x3C, 0x40},
         {{0, 0x90, 0x3C, 0x40}},
         {{0, 240, 0}}},
        {"running status after a system message",
         {0x00, 0xF0, 0x01, 0x7E, 0x00, 0x02, 0x90, 0x3C, 0x00, 0x90, 0x3E, 0x40},
         {{0, 0x90, 0x3E, 0x40}}},
    };
    for (const Row& row : rows) {
        // The log of setup calls outlives a load, so it is emptied here for the check of exactly
        // one call to concern this row alone.
        SetupCalls().clear();
        ASSERT_EQ(Load(MidiFile(0, 96, {row.body})), NoError) << row.name;
        // A track that yields no events is not counted as a track, so there may be no window to
        // read.
        std::vector<Event> events = trackCount ? Events(0) : std::vector<Event>{};
        EXPECT_EQ(events, row.events) << row.name << ": " << Describe(events);
        EXPECT_EQ(trackCount, row.events.empty() ? 0 : 1) << row.name;
        std::vector<TempoEntry> tempos = TempoEntries();
        ASSERT_EQ(tempos.size(), row.tempos.size()) << row.name;
        for (std::size_t i = 0; i < tempos.size(); ++i) {
            // The unary plus passes a copy of the time, as EXPECT_EQ takes its arguments by
            // reference and would otherwise bind to the stored field itself.
            EXPECT_EQ(+tempos[i].time, row.tempos[i].time) << row.name;
            EXPECT_EQ(tempos[i].bpm, row.tempos[i].a) << row.name;
        }
        std::vector<MeterEntry> meters = MeterEntries();
        ASSERT_EQ(meters.size(), row.meters.size()) << row.name;
        for (std::size_t i = 0; i < meters.size(); ++i) {
            EXPECT_EQ(+meters[i].time, row.meters[i].time) << row.name;
            EXPECT_EQ(meters[i].numerator, row.meters[i].a) << row.name;
            EXPECT_EQ(meters[i].denominator, row.meters[i].b) << row.name;
        }
        ASSERT_EQ(SetupCalls().size(), 1u) << row.name;
        // The announcement is made once for the MIDI track even when it holds no events, and its
        // channel stays 0 without a prefix.
        EXPECT_EQ(SetupCalls()[0], (SetupCall{SaverWindow, 0, 0, 0, row.channel, 0})) << row.name;
        if (trackCount) {
            // The slot's next time is that of the first event in the window. These tracks fit in
            // one window, so nothing is left to read, including where the data was cut off or
            // malformed.
            EXPECT_EQ(TrackTable[0].nextTime, row.events[0].time) << row.name;
            EXPECT_EQ(TrackTable[0].bytesLeft, 0u) << row.name;
        }
        ReleaseModel();
    }
}

// The time is the total tick count times 120 divided by the division, rounded down. Converting
// each delta by itself would lose the fractions: at division 480 four deltas of one tick would
// each give 0, whereas the total of 4 gives 1.
TEST_F(MidiReaderTest, ConvertsTicksToSongTimeFromTheWholeCount) {
    struct Row {
        uint16_t division;
        std::vector<uint32_t> deltas;
        std::vector<uint32_t> times;
    };
    // In the fifth row 0x0FFFFFFF times 120 is 32,212,254,600, which needs more than 32 bits;
    // divided by 480 and rounded down it is 67,108,863.
    const Row rows[] = {
        {96, {48}, {60}},
        {480, {1, 3}, {0, 1}}, // 1 tick: 0; 4 ticks: 1
        {480, {1, 1, 1, 1}, {0, 0, 0, 1}},
        {120, {0, 7, 0x0FFFFFFF}, {0, 7, 0x10000006}},
        {480, {0x0FFFFFFF}, {67108863}}, // past 32 bits once multiplied by 120
        {0x7FFF, {0x7FFF, 0x7FFF}, {120, 240}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        MidiTrack track;
        for (uint32_t delta : rows[i].deltas) {
            track.NoteOn(delta, 0, 60, 1);
        }
        ASSERT_EQ(Load(MidiFile(0, rows[i].division, {track.body()})), NoError) << "row " << i;
        std::vector<uint32_t> times;
        for (const MidiEvent& e : MidiWindow(0)) {
            times.push_back(+e.time);
        }
        EXPECT_EQ(times, rows[i].times) << "row " << i;
        ReleaseModel();
    }
}

// A division of zero cannot be divided by, and a set top bit means that time is counted in frames
// rather than in parts of a quarter. Both have to end in a reading error that leaves no memory
// allocated after the release.
TEST_F(MidiReaderTest, RefusesADivisionWithoutQuarterNotes) {
    for (uint16_t division : {0x0000, 0x8000, 0xE728 /* 25 frames of 40 ticks */, 0xFFFF}) {
        EXPECT_EQ(Load(MidiFile(0, division, {MidiTrack().NoteOn(0, 0, 60, 1).body()})),
                  ErrorReadingFile)
            << division;
        ReleaseModel();
        EXPECT_EQ(win16::LiveBlocks(), 0u) << division;
    }
}

TEST_F(MidiReaderTest, RefillsWindowsUntilTheTrackIsExhausted) {
    MidiTrack track;
    // At division 120 ticks and song time are equal, so event i falls at time i + 1. The tempo
    // follows event 150 without delay and so lies at 151, in the second window, which covers times
    // 101 to 200.
    for (int i = 0; i < 250; ++i) {
        track.NoteOn(1, 0, static_cast<uint8_t>(i % 128), 64);
        if (i == 150) {
            track.Tempo(0, 250000); // met only when the second window is read
        }
    }
    track.EndOfTrack();
    HFILE file = OpenSong(MidiFile(0, 120, {track.body()}));
    ASSERT_NE(file, HFILE_ERROR);
    ASSERT_EQ(LoadSong(file, AnnounceTrack), NoError);
    TrackSlot& slot = TrackTable[0];
    struct Window {
        uint16_t events;
        uint32_t firstTime;
        DWORD blockBytes;
        uint32_t tempos;
    };
    std::vector<Window> windows{
        {slot.eventCount, slot.nextTime, GlobalSize(slot.hEvents), tempoCount}};
    while (slot.bytesLeft != 0) {
        // Playback shares the file handle with the reader, so the position is set to an arbitrary
        // 5 first, to show that the refill finds its own place and then puts the caller's back.
        ASSERT_EQ(_llseek(file, 5, SEEK_BEGIN), 5);
        ASSERT_EQ(ReadMidiWindow(0, file), NoError);
        EXPECT_EQ(_llseek(file, 0, SEEK_CURRENT), 5) << "the caller's position is restored";
        EXPECT_EQ(slot.eventIndex, 0);
        windows.push_back({slot.eventCount, slot.nextTime, GlobalSize(slot.hEvents), tempoCount});
        // Three windows are expected; the limit ends the loop if a refill stops making progress.
        ASSERT_LE(windows.size(), 4u);
    }
    // An event takes seven bytes in memory, so a full window is a block of 700 and the last 50
    // events take 350: the block is fitted to the events found. The tempo count rises from 1 to 2
    // with the second window.
    const std::vector<Window> expected{{100, 1, 700, 1}, {100, 101, 700, 2}, {50, 201, 350, 2}};
    ASSERT_EQ(windows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(windows[i].events, expected[i].events) << "window " << i;
        EXPECT_EQ(windows[i].firstTime, expected[i].firstTime) << "window " << i;
        EXPECT_EQ(windows[i].blockBytes, expected[i].blockBytes) << "window " << i;
        EXPECT_EQ(windows[i].tempos, expected[i].tempos) << "window " << i;
    }
    // The entry read during playback follows the default.
    std::vector<TempoEntry> tempos = TempoEntries();
    EXPECT_EQ(+tempos[0].time, 0u);
    EXPECT_EQ(tempos[0].bpm, 120);
    EXPECT_EQ(+tempos[1].time, 151u);
    EXPECT_EQ(tempos[1].bpm, 240);
    _lclose(file);
}

// Exactly 100 events fill the first window, so the reader stops before the end-of-track event and
// its four bytes stay unread. The next call returns NoError but finds no event, and it must free
// the block and set the time to NoFurtherTime so that the track is not taken to have more to play.
TEST_F(MidiReaderTest, AWindowThatFindsNothingFinishesTheTrack) {
    MidiTrack track;
    for (int i = 0; i < 100; ++i) {
        track.NoteOn(0, 1, 60, 64);
    }
    track.EndOfTrack();
    HFILE file = OpenSong(MidiFile(0, 120, {track.body()}));
    ASSERT_EQ(LoadSong(file, AnnounceTrack), NoError);
    TrackSlot& slot = TrackTable[0];
    EXPECT_EQ(slot.eventCount, 100);
    EXPECT_EQ(slot.bytesLeft, 4u);
    EXPECT_EQ(ReadMidiWindow(0, file), NoError);
    EXPECT_EQ(slot.eventCount, 0);
    EXPECT_EQ(slot.nextTime, NoFurtherTime);
    EXPECT_EQ(slot.hEvents, 0);
    EXPECT_EQ(slot.bytesLeft, 0u);
    _lclose(file);
}

TEST_F(MidiReaderTest, ATrackEndsCleanlyWhereItsBytesRunOut) {
    // Two whole events, the second in running status at 16 ticks, which is time 20 at division 96.
    // The third has only its delta and status.
    Bytes first{0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x00, 0x90}; // cut inside an event
    Bytes second = MidiTrack().NoteOn(0, 2, 70, 80).body();
    struct Row {
        const char* name;
        Bytes file;
        ErrorCode result;
        uint16_t tracks;
    };
    // In the last row the load fails, yet the track and its two decoded events remain in the model
    // until it is released. That is why the same event checks apply to all the rows.
    const Row rows[] = {
        // The next chunk's bytes must not be taken for the rest of the event.
        {"events past the chunk's length",
         fixtures::Concat(
             {MidiHeader(1, 2, 96), MidiChunk("MTrk", first), MidiChunk("MTrk", second)}),
         NoError, 2},
        // The file ends long before the chunk says; the track ends with what was decoded.
        {"data ending before the chunk's length",
         fixtures::Concat({MidiHeader(0, 1, 96), MidiChunk("MTrk", first, 1000)}), NoError, 1},
        {"a huge chunk length",
         fixtures::Concat({MidiHeader(0, 1, 96), MidiChunk("MTrk", first, 0xFFFFFFF0)}),
         ErrorReadingFile, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Load(row.file), row.result) << row.name;
        EXPECT_EQ(trackCount, row.tracks) << row.name;
        std::vector<MidiEvent> events = MidiWindow(0);
        ASSERT_EQ(events.size(), 2u) << row.name;
        EXPECT_EQ(+events[1].time, 20u) << row.name;
        // The count reaches zero even where the chunk claimed far more bytes than the file has, so
        // no later refill is attempted for data that is not there.
        EXPECT_EQ(TrackTable[0].bytesLeft, 0u) << row.name;
        // Finding this event intact shows that the loader went on from the end of the first chunk,
        // not from wherever the decoder had stopped.
        if (row.tracks == 2) {
            std::vector<MidiEvent> next = MidiWindow(1);
            ASSERT_EQ(next.size(), 1u) << row.name;
            EXPECT_EQ(next[0].status, 0x92) << row.name;
            EXPECT_EQ(next[0].data1, 70) << row.name;
        }
        ReleaseModel();
    }
}
