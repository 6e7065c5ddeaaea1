/*
 * Loads Composer and Tapedeck songs built in memory and checks how their fixed-size records become
 * note events. Composer records are filtered and altered by their flags on the way, while Tapedeck
 * records are copied as they are. Both readers deliver windows of up to 100 events: LoadSong fills
 * the first, and a further call with the open file replaces it with the next, going by the
 * position and byte count kept in the track's slot.
 */
#include "song_test_support.h"

#include "playback/playback.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "songfiles/track_readers.h"
#include "win16.h"

#include <cstring>

using fixtures::Bytes;
using fixtures::ComposerFile;
using fixtures::ComposerRecord;
using fixtures::ComposerTrack;
using fixtures::TapedeckFile;
using fixtures::TapedeckRecord;
using fixtures::TapedeckTrack;

class ComposerReaderTest : public SongTest {};

TEST_F(ComposerReaderTest, SelectsRecordsAndAppliesTheirFlags) {
    struct Row {
        uint8_t selection;
        uint16_t flags;
        uint8_t note;
        uint16_t duration;
        bool event;
        uint8_t playedNote = 0;
        uint32_t playedDuration = 0;
    };
    // A record is played when 0x02 is set and 0x20 is clear in its selection; 0xDF qualifies and
    // 0x22 does not. Flag 0x40 raises the note by 12, up to 127, and 0x80 then lowers it by 12,
    // down to 0, so with both set 120 becomes 127 and ends at 115. Flag 0x20 halves the duration,
    // rounding down: 481 becomes 240.
    const Row rows[] = {
        {0x02, 0x0000, 60, 100, true, 60, 100},
        {0x03, 0x0000, 61, 100, true, 61, 100},
        {0xDF, 0x0000, 62, 100, true, 62, 100}, // only 0x02 and 0x20 are examined
        {0x22, 0x0000, 63, 100, false},
        {0x20, 0x0000, 64, 100, false},
        {0x00, 0x0000, 65, 100, false},
        {0x01, 0x0000, 65, 100, false},
        {0x02, 0x0040, 60, 100, true, 72, 100},
        {0x02, 0x0040, 120, 100, true, 127, 100},
        {0x02, 0x0080, 5, 100, true, 0, 100},
        {0x02, 0x00C0, 60, 100, true, 60, 100},
        {0x02, 0x00C0, 120, 100, true, 115, 100}, // raised and clamped, then lowered
        {0x02, 0x0020, 60, 481, true, 60, 240},
        {0x02, 0xFF1F, 60, 481, true, 60, 481}, // bits other than 0x20, 0x40, 0x80 do nothing
        {0x02, 0x0020, 60, 0xFFFF, true, 60, 0x7FFF},
    };
    std::vector<ComposerRecord> records;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        ComposerRecord r;
        r.delta = 10; // every record, played or not, moves the time on
        r.selection = rows[i].selection;
        r.flags = rows[i].flags;
        r.note = rows[i].note;
        r.duration = rows[i].duration;
        // The row number travels in the velocity, so each event shows which record it came from.
        r.velocity = static_cast<uint8_t>(i);
        r.channel = static_cast<uint8_t>(i % 16);
        r.kind = 0x90;
        records.push_back(r);
    }
    ASSERT_EQ(Load(ComposerFile({ComposerTrack({}, records)})), NoError);
    std::vector<NoteEvent> events = NoteWindow(0);
    // Walks the events while i walks the rows, and moves only on rows that are played. The size
    // check after the loop catches events that no row accounts for.
    std::size_t e = 0;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (!rows[i].event) {
            continue;
        }
        ASSERT_LT(e, events.size()) << "row " << i;
        // The time counts skipped records too: row 7 gives only the fourth event, but its time is
        // 80.
        EXPECT_EQ(+events[e].time, 10 * (i + 1)) << "row " << i;
        EXPECT_EQ(events[e].note, rows[i].playedNote) << "row " << i;
        EXPECT_EQ(+events[e].duration, rows[i].playedDuration) << "row " << i;
        EXPECT_EQ(events[e].velocity, i) << "row " << i;
        EXPECT_EQ(events[e].channel, i % 16) << "row " << i;
        EXPECT_EQ(events[e].kind, 0x90) << "row " << i;
        ++e;
    }
    EXPECT_EQ(events.size(), e);
    EXPECT_EQ(TrackTable[0].nextTime, 10u);
    // The running time covers all 15 records, giving 150, while the next time is that of the
    // window's first event.
    EXPECT_EQ(TrackTable[0].runningTime, 10 * std::size(rows));
}

TEST_F(ComposerReaderTest, ExtraBytesMoveThePositionButNotTheCount) {
    std::vector<ComposerRecord> records(3);
    records[0].extraBytes = 10;
    records[1].extraBytes = 0;
    records[2].extraBytes = 300;
    for (auto& r : records) {
        r.selection = 0x00; // none is played, so the first window consumes all three
    }
    // A second track after it proves that the loader's walk ends exactly at the next chunk.
    ASSERT_EQ(Load(ComposerFile(
                  {ComposerTrack({}, records), ComposerTrack({}, {ComposerRecord{.note = 77}})})),
              NoError);
    // A Composer track without a single played record still counts as a track, unlike an empty
    // MIDI track.
    ASSERT_EQ(trackCount, 2);
    const TrackSlot& slot = TrackTable[0];
    // The records start at offset 84. Each takes 36 bytes plus its extra bytes, so the three move
    // the position by 46, 36 and 336, to 502. The chunk's length counts only the 36 bytes of each,
    // 108 in all, so bytesLeft must fall by 36 a record to end at zero.
    uint32_t bodyStart = 14 + 8 + 62;
    EXPECT_EQ(slot.filePos, bodyStart + 46 + 36 + 336);
    EXPECT_EQ(slot.bytesLeft, 0u);
    EXPECT_EQ(slot.eventCount, 0);
    std::vector<NoteEvent> next = NoteWindow(1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].note, 77);
}

// Only 75 of the 150 records are played, so one window takes in the whole track. Counting skipped
// records would have ended it after 100 records with 50 events.
TEST_F(ComposerReaderTest, SkippedRecordsDoNotCountAgainstTheWindow) {
    std::vector<ComposerRecord> records(150);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].delta = 1;
        records[i].selection = i % 2 == 0 ? 0x02 : 0x00;
    }
    HFILE file = OpenSong(ComposerFile({ComposerTrack({}, records)}));
    ASSERT_EQ(LoadSong(file, AnnounceTrack), NoError);
    EXPECT_EQ(TrackTable[0].eventCount, 75);
    EXPECT_EQ(TrackTable[0].bytesLeft, 0u);
    // The block keeps the size of a full window, 100 events of 12 bytes, though only 75 are used.
    EXPECT_EQ(GlobalSize(TrackTable[0].hEvents), 1200u);
    _lclose(file);
}

TEST_F(ComposerReaderTest, RefillsFromWhereTheLastWindowStopped) {
    std::vector<ComposerRecord> records(230);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].delta = 2;
        // Extra bytes of 0 to 3 put the records at uneven distances, so a refill that worked out
        // its place from the number of records read would land inside one.
        records[i].extraBytes = static_cast<uint16_t>(i % 4);
    }
    HFILE file = OpenSong(ComposerFile({ComposerTrack({}, records)}));
    ASSERT_EQ(LoadSong(file, AnnounceTrack), NoError);
    TrackSlot& slot = TrackTable[0];
    std::vector<std::pair<uint16_t, uint32_t>> windows{{slot.eventCount, slot.nextTime}};
    while (slot.bytesLeft != 0 && windows.size() < 5) {
        ASSERT_EQ(_llseek(file, 3, SEEK_BEGIN), 3);
        ASSERT_EQ(ReadComposerWindow(0, file), NoError);
        EXPECT_EQ(_llseek(file, 0, SEEK_CURRENT), 3);
        windows.push_back({slot.eventCount, slot.nextTime});
    }
    // With a delta of 2 the windows start at records 1, 101 and 201, hence times 2, 202 and 402.
    EXPECT_EQ(windows,
              (std::vector<std::pair<uint16_t, uint32_t>>{{100, 2}, {100, 202}, {30, 402}}));
    _lclose(file);
}

TEST_F(ComposerReaderTest, ARemainderOfLessThanARecordIsLeftUnread) {
    // 2 records and 20 bytes that make no record: the reader stops at the remainder and the
    // loader still finds the next chunk behind it.
    Bytes track = ComposerTrack({}, {ComposerRecord{}, ComposerRecord{}});
    // The chunk's length follows its four-byte tag, low byte first. Both the old length of 72 and
    // the new one of 92 fit in that byte, so the others can stay as they are.
    track[4] = 36 * 2 + 20;
    track.insert(track.end(), 20, 0xEE);
    HFILE file = OpenSong(ComposerFile({track, ComposerTrack({}, {ComposerRecord{.note = 50}})}));
    ASSERT_EQ(LoadSong(file, AnnounceTrack), NoError);
    EXPECT_EQ(trackCount, 2);
    EXPECT_EQ(TrackTable[0].eventCount, 2);
    EXPECT_EQ(TrackTable[0].bytesLeft, 20u);
    // A second call finds no whole record and returns NoError with no events, leaving the 20 bytes
    // counted. A nonzero bytesLeft therefore does not promise another event.
    EXPECT_EQ(ReadComposerWindow(0, file), NoError);
    EXPECT_EQ(TrackTable[0].eventCount, 0);
    EXPECT_EQ(TrackTable[0].bytesLeft, 20u);
    _lclose(file);
}

class TapedeckReaderTest : public SongTest {};

TEST_F(TapedeckReaderTest, CopiesRecordsInWindowsAndLeavesARemainder) {
    std::vector<TapedeckRecord> records(104);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i] = {static_cast<uint32_t>(5 * i), static_cast<uint32_t>(i + 1), 0xB0,
                      static_cast<uint8_t>(i % 16), static_cast<uint8_t>(i),      99};
    }
    Bytes track = TapedeckTrack({}, records, 2); // 1,250 bytes
    HFILE file = OpenSong(TapedeckFile({track}));
    ASSERT_EQ(LoadSong(file, AnnounceTrack), NoError);
    TrackSlot& slot = TrackTable[0];
    EXPECT_EQ(GlobalSize(slot.hEvents), 1200u);
    struct Window {
        uint16_t events;
        uint32_t bytesLeft;
    };
    std::vector<Window> windows{{slot.eventCount, slot.bytesLeft}};
    // The first window is copied now because the calls below replace its contents, and its records
    // are compared only at the end.
    std::vector<NoteEvent> first = NoteWindow(0);
    for (int call = 0; call < 2; ++call) {
        ASSERT_EQ(ReadTapedeckWindow(0, file), NoError);
        windows.push_back({slot.eventCount, slot.bytesLeft});
        if (call == 0) {
            std::vector<NoteEvent> second = NoteWindow(0);
            ASSERT_EQ(second.size(), 4u);
            EXPECT_EQ(+second[3].time, 5u * 103);
            // The second window starts with record 100, whose time is 5 times 100.
            EXPECT_EQ(slot.nextTime, 500u);
        }
    }
    // The first window takes 1,200 of the 1,250 bytes and the second takes 48 for the last four
    // records. The two bytes left make no record, so the third call finds nothing and leaves them
    // counted.
    const Window expected[] = {{100, 1250 - 1200}, {4, 2}, {0, 2}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(windows[i].events, expected[i].events) << "window " << i;
        EXPECT_EQ(windows[i].bytesLeft, expected[i].bytesLeft) << "window " << i;
    }
    ASSERT_EQ(first.size(), 100u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // The stored event must match the file's 12 bytes exactly, so the comparison is made on
        // raw memory rather than field by field.
        Bytes stored(12);
        std::memcpy(stored.data(), &first[i], 12);
        EXPECT_EQ(stored, fixtures::TapedeckRecordBytes(records[i])) << "record " << i;
    }
    EXPECT_NE(slot.hEvents, 0) << "the Tapedeck reader never frees the window";
    _lclose(file);
}
