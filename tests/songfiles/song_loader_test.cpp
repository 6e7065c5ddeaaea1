/*
 * Loads small built songs of the MIDI, Composer and Tapedeck kinds and checks the model that
 * results: tempo and meter lists, track windows, the track count and the SetupTrack calls. The
 * table-driven tests send each row through SongTest::Load, which identifies, loads and closes the
 * file, and then read the globals back through the support views. The model and the recorded calls
 * outlast a load, so a loop has to call ReleaseModel once it has read a row, and clear SetupCalls
 * before a row whose calls it counts.
 */
#include "song_test_support.h"

#include "driver/music_driver.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "win16.h"

using fixtures::Bytes;
using fixtures::ComposerFile;
using fixtures::ComposerMeterChunk;
using fixtures::ComposerRecord;
using fixtures::ComposerTempoChunk;
using fixtures::ComposerTrack;
using fixtures::Concat;
using fixtures::MidiChunk;
using fixtures::MidiFile;
using fixtures::MidiHeader;
using fixtures::MidiTrack;
using fixtures::OwnChunk;
using fixtures::TapedeckFile;
using fixtures::TapedeckMeterChunk;
using fixtures::TapedeckRecord;
using fixtures::TapedeckTempoChunk;
using fixtures::TapedeckTrack;

namespace {

// Gives tempos and meters one comparable shape: a tempo puts its bpm in a and leaves b at 0, a
// meter is a over b.
struct ListEntry {
    uint32_t time;
    uint8_t a, b;
    bool operator==(const ListEntry&) const = default;
};

std::vector<ListEntry> Tempos() {
    std::vector<ListEntry> list;
    for (const TempoEntry& e : TempoEntries()) {
        list.push_back({e.time, e.bpm, 0});
    }
    return list;
}

std::vector<ListEntry> Meters() {
    std::vector<ListEntry> list;
    for (const MeterEntry& e : MeterEntries()) {
        list.push_back({e.time, e.numerator, e.denominator});
    }
    return list;
}

// One note-on at time 0 and the end of the track. A load keeps a single event of it, and the note
// number tells the tracks of a file apart.
Bytes Note(uint8_t note) {
    return MidiTrack().NoteOn(0, 0, note, 64).EndOfTrack().body();
}

// One whole 11-byte record and 2 bytes more, which are skipped.
Bytes TempoChunkOf13Bytes() {
    // The first 8 bytes are the chunk's tag and length. They are cut off so that OwnChunk can
    // write them anew for the longer body of 11 + 2 = 13 bytes.
    Bytes body = ComposerTempoChunk({{7, 77}});
    body.erase(body.begin(), body.begin() + 8);
    body.insert(body.end(), {0x43, 0x50});
    return OwnChunk("CPTE", body);
}

// What the lists hold when a song brings no whole record for them: 120 beats a minute and 4/4,
// both from time 0.
const std::vector<ListEntry> DefaultTempo{{0, 120, 0}};
const std::vector<ListEntry> DefaultMeter{{0, 4, 4}};

} // namespace

class LoaderTest : public SongTest {};

TEST_F(LoaderTest, FillsTheListsOrGivesTheDefaults) {
    Bytes composerTrack = ComposerTrack({}, {ComposerRecord{}});
    Bytes tapedeckTrack = TapedeckTrack({}, {TapedeckRecord{}});
    struct Row {
        const char* name;
        Bytes file;
        std::vector<ListEntry> tempos, meters;
    };
    // MIDI times are rescaled to 120 units a quarter: with division 96, the first delta of 96
    // becomes 120 and the second ends at 240. 60,000,000 / 600,000 microseconds gives 100 beats a
    // minute, and 400,000 gives 150. The MIDI meter denominator is a power of two, so 3, 2 reads
    // 3/4. A Composer meter record carries its length, not its start, so 480, 960 and 1 give the
    // starts 0, 480 and 480 + 960 = 1440. Composer tempos and both Tapedeck lists keep their times
    // as written.
    const Row rows[] = {
        {"MIDI without tempo or meter", MidiFile(0, 96, {Note(60)}), DefaultTempo, DefaultMeter},
        {"MIDI tempo map",
         MidiFile(1, 96,
                  {MidiTrack().TimeSignature(0, 3, 2).Tempo(96, 600000).Tempo(96, 400000).body(),
                   Note(60)}),
         {{120, 100, 0}, {240, 150, 0}},
         {{0, 3, 4}}},
        {"Composer without lists", ComposerFile({composerTrack}), DefaultTempo, DefaultMeter},
        {"Composer lists",
         ComposerFile({ComposerTempoChunk({{0, 90}, {480, 140}}),
                       ComposerMeterChunk({{480, 3, 4}, {960, 6, 8}, {1, 2, 2}}), composerTrack}),
         {{0, 90, 0}, {480, 140, 0}},
         {{0, 3, 4}, {480, 6, 8}, {1440, 2, 2}}},
        {"Composer tempo of 13 bytes",
         ComposerFile({TempoChunkOf13Bytes(), composerTrack}),
         {{7, 77, 0}},
         DefaultMeter},
        {"Composer lists shorter than a record",
         ComposerFile(
             {OwnChunk("CPTE", Bytes(10, 1)), OwnChunk("CPME", Bytes(9, 1)), composerTrack}),
         DefaultTempo, DefaultMeter},
        {"a later Composer list wins",
         ComposerFile({ComposerTempoChunk({{0, 90}, {480, 140}}), ComposerTempoChunk({{5, 60}}),
                       ComposerMeterChunk({{480, 3, 4}}),
                       ComposerMeterChunk({{10, 5, 4}, {1, 7, 8}}), composerTrack}),
         {{5, 60, 0}},
         {{0, 5, 4}, {10, 7, 8}}},
        {"a later list shorter than a record leaves the defaults",
         ComposerFile(
             {ComposerTempoChunk({{0, 90}}), OwnChunk("CPTE", Bytes(3, 1)), composerTrack}),
         DefaultTempo, DefaultMeter},
        {"Tapedeck without lists", TapedeckFile({tapedeckTrack}), DefaultTempo, DefaultMeter},
        {"Tapedeck lists",
         TapedeckFile({TapedeckMeterChunk({{0, 2, 4}, {960, 0, 0}}),
                       TapedeckTempoChunk({{0, 60}, {100000, 200}}), tapedeckTrack}),
         {{0, 60, 0}, {100000, 200, 0}},
         {{0, 2, 4}, {960, 0, 0}}},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(Load(row.file), NoError) << row.name;
        EXPECT_EQ(trackCount, 1) << row.name;
        // A later Composer list replaces the earlier one whole; if it is too short for a record,
        // the default comes back, not the earlier entries.
        EXPECT_EQ(Tempos(), row.tempos) << row.name;
        EXPECT_EQ(Meters(), row.meters) << row.name;
        // Loading has to leave both heads at entry 0 and time 0, even where the first tempo comes
        // later, as in the list that starts at 7.
        for (const TrackSlot* head : {&TempoList(), &MeterList()}) {
            EXPECT_EQ(head->nextTime, 0u) << row.name;
            EXPECT_EQ(head->eventIndex, 0) << row.name;
        }
        ReleaseModel();
    }
}

TEST_F(LoaderTest, WalksTheChunksOfEachKind) {
    Bytes composerTrack = ComposerTrack({}, {ComposerRecord{}});
    Bytes tapedeckTrack = TapedeckTrack({}, {TapedeckRecord{}});
    // Announces three chunks. The row that uses it supplies two and has to end in ErrorReadingFile
    // with both tracks loaded.
    Bytes composerHeader = fixtures::OwnHeader("CMPS", 1, 3);
    struct Row {
        const char* name;
        Bytes file;
        ErrorCode result;
        uint16_t tracks;
        // Can exceed tracks: a MIDI track without events is still announced and its record then
        // goes to the next one, while a Composer or Tapedeck track of length 0 is not announced at
        // all.
        std::size_t setupCalls;
    };
    // The CPXX row hides two whole tracks in its body, so a loader that walked into it would count
    // 3 tracks instead of 1. The playlist passes IdentifySongFile as kind 5 and therefore opens;
    // its refusal comes from LoadSong. The rows cut inside their records lack the last byte of
    // their one track, which then takes neither a record nor a SetupTrack call.
    const Row rows[] = {
        {"another chunk between MIDI tracks",
         Concat({MidiHeader(1, 2, 96), MidiChunk("MTrk", Note(1)), MidiChunk("XFIH", Bytes(33, 7)),
                 MidiChunk("MTrk", Note(2))}),
         NoError, 2, 2},
        {"a MIDI track of length 0 gives its record to the next",
         Concat({MidiHeader(1, 2, 96), MidiChunk("MTrk", {}), MidiChunk("MTrk", Note(2))}), NoError,
         1, 2},
        {"a MIDI header longer than 6 bytes",
         Concat({MidiHeader(0, 1, 96, 20), MidiChunk("MTrk", Note(1))}), NoError, 1, 1},
        {"more MIDI tracks announced than present",
         Concat({MidiHeader(1, 3, 96), MidiChunk("MTrk", Note(1)), MidiChunk("MTrk", Note(2))}),
         ErrorReadingFile, 2, 2},
        {"a MIDI file cut inside a chunk header",
         Concat({MidiHeader(1, 2, 96), MidiChunk("MTrk", Note(1)), {'M', 'T', 'r', 'k', 0}}),
         ErrorReadingFile, 1, 1},
        {"a MIDI file with no chunks", MidiHeader(0, 1, 96), ErrorReadingFile, 0, 0},
        {"a Composer tag of none of the eight is skipped by its length",
         ComposerFile({OwnChunk("CPXX", Concat({composerTrack, composerTrack})), composerTrack}),
         NoError, 1, 1},
        {"the named Composer chunks are skipped",
         ComposerFile({OwnChunk("CPGR", Bytes(5, 1)), OwnChunk("CPKS", Bytes(1, 2)),
                       OwnChunk("CPCL", {}), OwnChunk("CPSE", Bytes(70, 3)),
                       OwnChunk("CPPH", Bytes(2, 4)), composerTrack}),
         NoError, 1, 1},
        {"Composer and Tapedeck tracks of length 0 take nothing",
         ComposerFile({ComposerTrack({}, {}), composerTrack, ComposerTrack({}, {})}), NoError, 1,
         1},
        {"a Composer header longer than 6 bytes",
         Concat({fixtures::OwnHeader("CMPS", 1, 1, 9), composerTrack}), NoError, 1, 1},
        {"Composer chunks announced but missing",
         Concat({composerHeader, composerTrack, composerTrack}), ErrorReadingFile, 2, 2},
        {"a Composer track cut inside its records",
         ComposerFile({Bytes(composerTrack.begin(), composerTrack.end() - 1)}), ErrorReadingFile, 0,
         0},
        {"a Tapedeck track of length 0", TapedeckFile({TapedeckTrack({}, {}), tapedeckTrack}),
         NoError, 1, 1},
        {"other Tapedeck chunks", TapedeckFile({OwnChunk("TDXX", Bytes(40, 9)), tapedeckTrack}),
         NoError, 1, 1},
        {"a playlist is no song to load", fixtures::JukeboxFile({{"C:\\KADENZO3\\A.MID"}}),
         ErrorReadingFile, 0, 0},
        {"a Tapedeck track cut inside its records",
         TapedeckFile({Bytes(tapedeckTrack.begin(), tapedeckTrack.end() - 1)}), ErrorReadingFile, 0,
         0},
    };
    for (const Row& row : rows) {
        SetupCalls().clear();
        EXPECT_EQ(Load(row.file), row.result) << row.name;
        EXPECT_EQ(trackCount, row.tracks) << row.name;
        EXPECT_EQ(SetupCalls().size(), row.setupCalls) << row.name;
        // Tracks read before an error stay in the model with their events, so this check also runs
        // for the failing rows.
        for (uint16_t t = 0; t < row.tracks; ++t) {
            EXPECT_NE(TrackTable[t].eventCount, 0) << row.name << " track " << t;
        }
        ReleaseModel();
    }
}

TEST_F(LoaderTest, LoadsAtMost63Tracks) {
    std::vector<Bytes> tracks;
    // Track t plays note t, which later shows that each record got the chunk at its own position.
    for (int t = 0; t < 63; ++t) {
        tracks.push_back(Note(static_cast<uint8_t>(t)));
    }
    // Seventy are announced, and the file ends in the middle of the 64th: it is never read.
    Bytes file = MidiFile(1, 96, tracks);
    // Bytes 10 and 11 of a MIDI header are the track count, high byte first, so this turns 63 into
    // 70.
    file[11] = 70;
    // Reading on into these three bytes would give ErrorReadingFile, as a cut chunk header does,
    // so NoError shows that loading stopped at 63.
    file.insert(file.end(), {'M', 'T', 'r'});
    ASSERT_EQ(Load(file), NoError);
    EXPECT_EQ(trackCount, 63);
    ASSERT_EQ(SetupCalls().size(), 63u);
    for (uint16_t t = 0; t < 63; ++t) {
        EXPECT_EQ(SetupCalls()[t].track, t);
        ASSERT_EQ(MidiWindow(t).size(), 1u) << t;
        EXPECT_EQ(MidiWindow(t)[0].data1, t);
    }
    EXPECT_EQ(TrackTable[63].hEvents, 0) << "record 63 stays empty";
}

TEST_F(LoaderTest, AnnouncesOwnTracksWithClampedSetupValues) {
    struct Row {
        fixtures::SetupBytes setup;
        SetupCall call;
    };
    // The third and fourth setup bytes are signed, are held to -64..64 and arrive as value2 and
    // value3. 0x50 is 80 and becomes 64; 0xB0 is -80 and 0x80 is -128, and both become 0xC0; 0xC1
    // is -63 and passes unchanged. The first two bytes, byte0 and the channel, go through as they
    // are, even 0xFF and 0x10.
    const Row rows[] = {
        {{0x01, 0x02, 0x00, 0x50}, {0, 0, 64, 0, 0x02, 0x01}},
        {{0x00, 0x00, 0x50, 0xB0}, {0, 0, 0xC0 /* -64 */, 64, 0, 0}},
        {{0x07, 0x0F, 0xB0, 0x20}, {0, 0, 32, 0xC0, 0x0F, 0x07}},
        {{0xFF, 0x10, 0xC0, 0x40}, {0, 0, 64, 0xC0, 0x10, 0xFF}},
        {{0x00, 0x00, 0x7F, 0x80}, {0, 0, 0xC0, 64, 0, 0}},
        {{0x00, 0x00, 0xFF, 0xC1}, {0, 0, 0xC1, 0xFF, 0, 0}},
    };
    // Both formats follow the same rule: kind 0 wraps the row as a Composer song, kind 1 as a
    // Tapedeck song.
    for (int kind = 0; kind < 2; ++kind) {
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            SetupCalls().clear();
            Bytes file = kind == 0
                             ? ComposerFile({ComposerTrack(rows[i].setup, {ComposerRecord{}})})
                             : TapedeckFile({TapedeckTrack(rows[i].setup, {TapedeckRecord{}})});
            ASSERT_EQ(Load(file), NoError) << "kind " << kind << " row " << i;
            ASSERT_EQ(SetupCalls().size(), 1u) << "kind " << kind << " row " << i;
            SetupCall expected = rows[i].call;
            // The rows leave the window at 0; the call has to carry the current SaverWindow.
            expected.window = SaverWindow;
            EXPECT_EQ(SetupCalls()[0], expected) << "kind " << kind << " row " << i;
            EXPECT_EQ(trackChannel[0], rows[i].setup.channel) << "kind " << kind << " row " << i;
            ReleaseModel();
        }
    }
}

TEST_F(LoaderTest, AMetaOnlyTrackFeedsTheListsAndTakesNoRecord) {
    // The signature 6, 3 means 6 over 2 to the power of 3, hence 6/8, and 500,000 microseconds a
    // quarter make 120 beats a minute.
    Bytes tempoMap = MidiTrack().Tempo(0, 500000).TimeSignature(0, 6, 3).EndOfTrack().body();
    MidiTrack playable;
    // The channel prefix counts from 0, and SetupTrack gets one more: prefix 4 is announced as 5,
    // while the event keeps 4 in its status 0x94.
    playable.ChannelPrefix(0, 4).NoteOn(10, 4, 60, 64).EndOfTrack();
    ASSERT_EQ(Load(MidiFile(1, 96, {tempoMap, playable.body()})), NoError);
    EXPECT_EQ(trackCount, 1);
    EXPECT_EQ(Tempos(), (std::vector<ListEntry>{{0, 120, 0}}));
    EXPECT_EQ(Meters(), (std::vector<ListEntry>{{0, 6, 8}}));
    ASSERT_EQ(MidiWindow(0).size(), 1u);
    EXPECT_EQ(MidiWindow(0)[0].status, 0x94);
    EXPECT_EQ(TrackTable[1].hEvents, 0);
    ASSERT_EQ(SetupCalls().size(), 2u);
    // Both calls name track 0: the tempo map is announced, with channel 0, but takes no record, so
    // the playable track gets the same number.
    EXPECT_EQ(SetupCalls()[0], (SetupCall{SaverWindow, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SetupCalls()[1], (SetupCall{SaverWindow, 0, 0, 0, 5, 0}));
    EXPECT_EQ(division, 96);
}

// A track chunk whose length makes no whole record still takes a record, with an empty window
// that can be locked, and the next chunk is found behind it.
TEST_F(LoaderTest, AnOwnTrackShorterThanARecordLoadsEmpty) {
    Bytes composerShort = ComposerTrack({}, {});
    // Byte 4 is the low byte of the chunk length, right behind the four-byte tag. The 10 bytes it
    // now announces are too few for a record but, unlike a length of 0, still make the track
    // count.
    composerShort[4] = 10;
    composerShort.insert(composerShort.end(), 10, 0xEE);
    struct Row {
        const char* name;
        Bytes file;
    };
    const Row rows[] = {
        {"Composer", ComposerFile({composerShort, ComposerTrack({}, {ComposerRecord{}})})},
        {"Tapedeck",
         TapedeckFile({TapedeckTrack({}, {}, 5), TapedeckTrack({}, {TapedeckRecord{}})})},
    };
    for (const Row& row : rows) {
        SetupCalls().clear();
        ASSERT_EQ(Load(row.file), NoError) << row.name;
        EXPECT_EQ(trackCount, 2) << row.name;
        EXPECT_EQ(SetupCalls().size(), 2u) << row.name;
        EXPECT_EQ(TrackTable[0].eventCount, 0) << row.name;
        // Without an event in the window there is no next time, and the record has to say so with
        // NoFurtherTime.
        EXPECT_EQ(TrackTable[0].nextTime, NoFurtherTime) << row.name;
        EXPECT_EQ(TrackTable[1].eventCount, 1) << row.name;
        ReleaseModel();
    }
}
