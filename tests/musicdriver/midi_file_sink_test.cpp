/*
 * Feeds events to k3::MidiFileSink, through a k3::Sequencer in the first case and by direct calls
 * in the others, then reads the result back with ReadSmf and compares it with events spelled out
 * byte by byte. Songs go in between BeginSong and EndSong, and the file takes its final name only
 * at Close, so a case that checks content closes the sink first. The last two cases look at what
 * is on disk when Close fails or is never called.
 */
#include "midi_file_sink.h"
#include "sequencer.h"
#include "smf_reader.h"

#include "fixtures/temp_folder.h"
#include "k3/driver_abi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace driver_abi;
namespace fs = std::filesystem;

namespace {

SmfEvent Channel(uint64_t tick, std::vector<uint8_t> bytes) {
    return {tick, std::move(bytes)};
}
// A tempo meta event holds microseconds per quarter note in three bytes, highest first: 666666 is
// 0x0A2C2A and becomes 0A 2C 2A.
SmfEvent TempoMeta(uint64_t tick, uint32_t micros) {
    return {tick, {0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)}};
}
// The note value of the beat is a power of two, so 3 means an eighth note, and clocks counts MIDI
// clocks per beat, 24 to a quarter. The closing 8 is the usual number of 32nd notes in a quarter.
SmfEvent MeterMeta(uint64_t tick, uint8_t beats, uint8_t power, uint8_t clocks) {
    return {tick, {0xFF, 0x58, 0x04, beats, power, clocks, 8}};
}

} // namespace

TEST(MidiFileSink, WritesTheRecordsPlayedEventByEvent) {
    const TempFolder temp("k3-midi-records");
    const fs::path& folder = temp.Path();
    const std::string path = (folder / "song.mid").string();
    struct Queued {
        DWORD track;
        DWORD conductor;
    };
    // The opening of a song as the program queues it, then notes, a filler and the end.
    const std::vector<Queued> records = {
        {TrackRecord(NoOperation, 0, 0, 0), ConductorRecord(ConductorBeatsPerBar, 0, 3)},
        {TrackRecord(NoOperation, 0, 0, 0), ConductorRecord(ConductorBeatClocks, 0, 12)},
        {TrackRecord(NoOperation, 0, 0, 0), ConductorRecord(ConductorTempo, 0, 90)},
        {TrackRecord(0xC0, 0, 5, 0), ConductorRecord(NoOperation, 0, 0)},
        {TrackRecord(0x90, 30, 60, 100), ConductorRecord(NoOperation, 30, 0)},
        {TrackRecord(0xB1, 0, 64, 127), ConductorRecord(NoOperation, 0, 0)},
        {TrackRecord(0x90, 239, 60, 0), ConductorRecord(NoOperation, 239, 0)},
        {TrackRecord(NoOperation, TimingOverflow, 0, 0), ConductorRecord(0, TimingOverflow, 0)},
        {TrackRecord(NoOperation, 10, 0, 0), ConductorRecord(ConductorTempo, 10, 200)},
        {TrackRecord(0xE2, 0, 0, 64), ConductorRecord(NoOperation, 0, 0)},
        {TrackRecord(0xD2, 1, 33, 0), ConductorRecord(NoOperation, 1, 0)},
        {TrackRecord(0xB1, 0, 64, 0), ConductorRecord(NoOperation, 0, 0)},
        {TrackRecord(NoOperation, 0, 0, 0), ConductorRecord(EndOfData, 0, 0)},
        {TrackRecord(EndOfData, 0, 0, 0), ConductorRecord(NoOperation, 0, 0)},
    };
    {
        k3::MidiFileSink sink(path);
        k3::Sequencer sequencer(44100);
        // Both queues take one record per row with the same waiting time in each, which keeps
        // notes and tempo changes on one time line.
        for (const Queued& q : records) {
            sequencer.QueueEvent(q.track, 1);
            sequencer.QueueConductor(q.conductor);
        }
        sink.BeginSong();
        sequencer.Start(0, {});
        sequencer.Advance(UINT64_MAX, sink);
        EXPECT_TRUE(sequencer.Ended());
        EXPECT_FALSE(fs::exists(path)) << "the file appears only when complete";
        sink.EndSong();
        EXPECT_TRUE(sink.Close());
    }
    const SmfFile smf = ReadSmf(path);
    ASSERT_EQ(smf.error, "");
    EXPECT_EQ(smf.format, 0);
    EXPECT_EQ(smf.tracks, 1);
    EXPECT_EQ(smf.division, 120);
    // Waits add up to the ticks: 30, then 30 + 239 = 269, then the filler's 240 and 10 more make
    // 519, and 1 more 520. Tempo is 60000000 / bpm cut to a whole number, so 90 gives 666666 and
    // 200 gives 300000. The two meter records arrive as one event, and 12 clocks, half a quarter,
    // give the power 3.
    const std::vector<SmfEvent> expected = {
        MeterMeta(0, 3, 3, 12),       TempoMeta(0, 666666),         Channel(0, {0xC0, 5}),
        Channel(30, {0x90, 60, 100}), Channel(30, {0xB1, 64, 127}), Channel(269, {0x90, 60, 0}),
        TempoMeta(519, 300000),       Channel(519, {0xE2, 0, 64}),  Channel(520, {0xD2, 33}),
        Channel(520, {0xB1, 64, 0}),
    };
    EXPECT_EQ(smf.events, expected);
    EXPECT_FALSE(fs::exists(path + ".part"));
}

TEST(MidiFileSink, StopEndsOnlyWhatStillSounds) {
    const TempFolder temp("k3-midi-stop");
    const fs::path& folder = temp.Path();
    const std::string path = (folder / "stop.mid").string();
    {
        k3::MidiFileSink sink(path);
        sink.BeginSong();
        sink.Message(0, 0, {0x90, 60, 100});
        sink.Message(0, 0, {0x91, 62, 100});
        sink.Message(0, 5, {0x80, 60, 0});
        sink.Message(0, 6, {0xB2, 64, 100});
        // Silence is given a frame but no tick, so the closing events land on the tick of the last
        // message, 6. Channel 0's note has had its note-off and gets no second one; the note on
        // channel 1 and the pedal on channel 2 are still on and are ended.
        sink.Silence(0);
        sink.EndSong();
        EXPECT_TRUE(sink.Close());
    }
    const SmfFile smf = ReadSmf(path);
    ASSERT_EQ(smf.error, "");
    const std::vector<SmfEvent> expected = {
        Channel(0, {0x90, 60, 100}), Channel(0, {0x91, 62, 100}), Channel(5, {0x80, 60, 0}),
        Channel(6, {0xB2, 64, 100}), Channel(6, {0x81, 62, 0}),   Channel(6, {0xB2, 64, 0}),
    };
    EXPECT_EQ(smf.events, expected);
}

TEST(MidiFileSink, SongsGoToOneFileOrOneFileEach) {
    const TempFolder temp("k3-midi-songs");
    const fs::path& folder = temp.Path();
    {
        // The star in a name is replaced by the song's number, counted from 1; without a star the
        // songs share one file.
        k3::MidiFileSink each((folder / "each-*.mid").string());
        k3::MidiFileSink all((folder / "all.mid").string());
        for (k3::MidiFileSink* sink : {&each, &all}) {
            for (uint8_t song = 1; song <= 3; ++song) {
                sink->BeginSong();
                sink->Message(0, 10, {0x90, song, 1});
                sink->Message(0, 20, {0x90, song, 0});
                sink->EndSong();
            }
            EXPECT_TRUE(sink->Close());
        }
    }
    for (uint8_t song = 1; song <= 3; ++song) {
        const SmfFile smf = ReadSmf((folder / ("each-" + std::to_string(song) + ".mid")).string());
        ASSERT_EQ(smf.error, "") << int(song);
        EXPECT_EQ(smf.events, (std::vector<SmfEvent>{Channel(10, {0x90, song, 1}),
                                                     Channel(20, {0x90, song, 0})}));
    }
    const SmfFile all = ReadSmf((folder / "all.mid").string());
    ASSERT_EQ(all.error, "");
    // Ticks start again at 10 and 20 in each song, so the shared file adds the end of the song
    // before: song 2 starts at 20 + 10 = 30 and song 3 at 40 + 10 = 50.
    const std::vector<SmfEvent> expected = {
        Channel(10, {0x90, 1, 1}), Channel(20, {0x90, 1, 0}), Channel(30, {0x90, 2, 1}),
        Channel(40, {0x90, 2, 0}), Channel(50, {0x90, 3, 1}), Channel(60, {0x90, 3, 0}),
    };
    EXPECT_EQ(all.events, expected) << "each song continues from where the last one ended";
}

TEST(MidiFileSink, AnUncreatableFileFailsAndLeavesNothing) {
    const TempFolder temp("k3-midi-missing");
    const fs::path& folder = temp.Path();
    const std::string path = (folder / "no-such-folder" / "x.mid").string();
    k3::MidiFileSink sink(path);
    sink.BeginSong();
    sink.Message(0, 0, {0x90, 60, 1});
    sink.EndSong();
    // The calls before this one take the failure without a report; Close is where the caller
    // learns of it.
    EXPECT_FALSE(sink.Close());
    EXPECT_TRUE(fs::is_empty(folder));
}

// Destructors do no fallible I/O: a sink that was never closed leaves the older file as it was
// and no temporary beside it.
TEST(MidiFileSink, ASinkDestroyedWithoutCloseKeepsTheOlderFile) {
    const TempFolder temp("k3-midi-unclosed");
    const fs::path& folder = temp.Path();
    const fs::path path = folder / "take.mid";
    std::ofstream(path) << "the older take";
    {
        k3::MidiFileSink sink(path.string());
        sink.BeginSong();
        sink.Message(0, 0, {0x90, 60, 1});
        sink.EndSong();
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the older take");
    // One entry means take.mid alone, so a temporary under whatever name would show here.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
