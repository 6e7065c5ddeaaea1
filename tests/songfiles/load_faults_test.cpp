// Every allocation, lock, reallocation, open, read and seek made while a song is opened and
// loaded is made to fail in turn: each failure must come back as its error code and leave
// nothing behind once the model is released.
#include "song_test_support.h"

#include "kernel/host.h"
#include "playback/playback.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "win16.h"

#include <map>
#include <set>

using fixtures::Bytes;
using win16::Fault;
using win16::KernelCall;

namespace {

constexpr const char* SongFolderFile = "C:\\KADENZO3\\SONG.MID";

// Three format 1 tracks of division 480 with a nine-byte JUNK chunk between them, so the load also
// has to pass over a chunk it does not read as a track. Both the conductor track and the short
// last track carry tempo events, so the tempo list grows while different tracks are read.
Bytes MidiSong() {
    fixtures::MidiTrack conductor;
    conductor.TimeSignature(0, 3, 2).Tempo(0, 500000).Tempo(480, 400000).EndOfTrack();
    fixtures::MidiTrack notes;
    notes.ChannelPrefix(0, 2).Sysex(0, {1, 2, 3}).Meta(0, 0x03, {'A', 'B'});
    // Each pass adds two events, so the track has 210, more than the 100 that one window holds. It
    // has no end-of-track event and is bounded by its chunk's length alone.
    for (int i = 0; i < 105; ++i) {
        notes.NoteOn(10, 1, static_cast<uint8_t>(40 + i % 40), 64).Running(5, {40, 0});
    }
    fixtures::MidiTrack shortTrack;
    shortTrack.NoteOn(0, 2, 50, 60).NoteOff(30, 2, 50).Tempo(1, 300000).EndOfTrack();
    return fixtures::Concat(
        {fixtures::MidiHeader(1, 3, 480), fixtures::MidiChunk("MTrk", conductor.body()),
         fixtures::MidiChunk("JUNK", Bytes(9, 0)), fixtures::MidiChunk("MTrk", notes.body()),
         fixtures::MidiChunk("MTrk", shortTrack.body())});
}

// The five records carry 0, 3, 6, 9 and 12 extra bytes, and the third is not selected for playing,
// so the reader has to step over both kinds of gap.
Bytes ComposerSong() {
    std::vector<fixtures::ComposerRecord> records(5);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].delta = 30;
        records[i].extraBytes = static_cast<uint16_t>(i * 3);
        records[i].selection = i == 2 ? 0x00 : 0x02;
    }
    return fixtures::ComposerFile(
        {fixtures::ComposerTempoChunk({{0, 100}, {60, 110}}),
         fixtures::OwnChunk("CPGR", Bytes(6, 1)), fixtures::ComposerTrack({1, 2, 3, 4}, records),
         fixtures::ComposerMeterChunk({{480, 3, 4}}), fixtures::ComposerTrack({}, records)});
}

// With neither a tempo nor a meter chunk, no list comes from the file, which gives the sweep a
// different series of calls to fail.
Bytes ComposerSongWithoutLists() {
    return fixtures::ComposerFile({fixtures::ComposerTrack({}, {fixtures::ComposerRecord{}})});
}

// The first track ends in five bytes that are too few for a 12-byte record, and the tempo chunk
// comes only after it.
Bytes TapedeckSong() {
    std::vector<fixtures::TapedeckRecord> records(7);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].time = static_cast<uint32_t>(i * 10);
    }
    return fixtures::TapedeckFile(
        {fixtures::TapedeckMeterChunk({{0, 4, 4}}), fixtures::TapedeckTrack({}, records, 5),
         fixtures::TapedeckTempoChunk({{0, 90}}), fixtures::TapedeckTrack({}, records)});
}

struct Case {
    KernelCall call;
    Fault fault;
    const char* name;
};

// Reads and seeks are listed twice because each can fail outright or fall short, and the two may
// have different permitted results.
const Case Cases[] = {
    {KernelCall::GlobalAlloc, Fault::Fail, "allocation"},
    {KernelCall::GlobalLock, Fault::Fail, "lock"},
    {KernelCall::GlobalReAlloc, Fault::Fail, "reallocation"},
    {KernelCall::Open, Fault::Fail, "open"},
    {KernelCall::Read, Fault::Fail, "failed read"},
    {KernelCall::Read, Fault::Short, "short read"},
    {KernelCall::Seek, Fault::Fail, "failed seek"},
    {KernelCall::Seek, Fault::Short, "short seek"},
};

// The code expected once the song is open and the load itself meets the failure. Reads and seeks
// share the default, so a failed seek is reported as a reading error too.
ErrorCode LoadCode(KernelCall call) {
    switch (call) {
    case KernelCall::GlobalAlloc:
        return ErrorAllocatingMemory;
    case KernelCall::GlobalLock:
        return ErrorLockingMemory;
    case KernelCall::GlobalReAlloc:
        return ErrorReallocatingMemory;
    default:
        return ErrorReadingFile;
    }
}

} // namespace

class LoadFaultTest : public SongTest {
  protected:
    // Opens and loads the configured song as a song start does: 1506 when nothing opens.
    ErrorCode StartAndLoad() {
        HFILE file = OpenConfiguredSong(ReportSongProblem);
        if (file == HFILE_ERROR) {
            return ErrorCantOpenSong;
        }
        ErrorCode result = LoadSong(file, AnnounceTrack);
        // Closing comes after the result is kept and on both outcomes, since the sweep expects no
        // open file even when the load failed.
        _lclose(file);
        return result;
    }

    // Fails the first call of a kind, then the second, and so on, with a fresh load each time. If
    // a load makes six locks, runs 1 to 6 hit the fault; run 7 does not, must succeed, and ends
    // the loop for that case.
    void Sweep(const char* song, bool midi) {
        // How many calls of each kind opening the song takes, before the load begins.
        win16::ResetCallCounts();
        HFILE file = OpenConfiguredSong(ReportSongProblem);
        ASSERT_NE(file, HFILE_ERROR) << song;
        // These counts divide the failures into two groups. If opening takes three reads, failing
        // read 3 must give ErrorCantOpenSong, while failing read 4 belongs to the load and gives
        // ErrorReadingFile.
        std::map<KernelCall, unsigned> opening;
        for (const Case& c : Cases) {
            opening[c.call] = win16::CallCount(c.call);
        }
        _lclose(file);

        for (const Case& c : Cases) {
            for (unsigned n = 1;; ++n) {
                // Every run has to start at the same playlist position, or the nth call would not
                // be the same call from one run to the next.
                PlaylistIndex = 0;
                win16::ResetCallCounts();
                win16::InjectFault(c.call, n, c.fault);
                ErrorCode result = StartAndLoad();
                // Taken before the model is released, so that only calls made by opening and
                // loading count.
                bool hit = win16::CallCount(c.call) >= n;
                // The fault is lifted before the release, so the cleanup itself runs undisturbed
                // and the counts below show what the load left behind.
                win16::ClearFaults();
                ReleaseModel();
                std::string where = std::string(song) + ", " + c.name + " " + std::to_string(n);
                EXPECT_EQ(win16::LiveBlocks(), 0u) << where;
                EXPECT_EQ(win16::LockedBlocks(), 0u) << where;
                EXPECT_EQ(win16::OpenFiles(), 0u) << where;
                if (!hit) {
                    EXPECT_EQ(result, NoError) << where;
                    break;
                }
                std::set<ErrorCode> expected;
                if (n <= opening[c.call]) {
                    expected = {ErrorCantOpenSong};
                    // Identification rewinds to offset 0, which no seek can fall short of.
                    if (c.call == KernelCall::Seek && c.fault == Fault::Short) {
                        expected.insert(NoError);
                    }
                } else {
                    expected = {LoadCode(c.call)};
                    // A single-byte read that comes back empty is the end of a MIDI track's
                    // data: the track ends there, and the song still loads.
                    if (midi && c.call == KernelCall::Read && c.fault == Fault::Short) {
                        expected.insert(NoError);
                    }
                }
                EXPECT_TRUE(expected.count(result)) << where << ": got " << result;
                // Stops the test if the number of calls keeps growing with n, in which case the
                // exit above would not be reached.
                ASSERT_LT(n, 5000u) << where << ": the sweep does not end";
            }
        }
    }
};

TEST_F(LoadFaultTest, EveryFailureOfALoadIsReportedAndLeavesNothing) {
    struct Row {
        const char* name;
        Bytes song;
        bool midi;
    };
    const Row rows[] = {
        {"MIDI", MidiSong(), true},
        {"Composer", ComposerSong(), false},
        {"Composer without lists", ComposerSongWithoutLists(), false},
        {"Tapedeck", TapedeckSong(), false},
    };
    for (const Row& row : rows) {
        root->WriteFile(SongFolderFile, row.song);
        ConfigureSong(SongFolderFile);
        Sweep(row.name, row.midi);
    }
    // The same through a playlist, whose own reads and seeks come first.
    root->WriteFile(SongFolderFile, MidiSong());
    // The first entry is marked as an empty slot and names a file this test does not write, so the
    // song has to come from the second.
    root->WriteFile(
        "C:\\KADENZO3\\LIST.JKB",
        fixtures::JukeboxFile({{"C:\\NONE.MID", fixtures::EmptySlot}, {SongFolderFile}}));
    ConfigureSong("C:\\KADENZO3\\LIST.JKB");
    Sweep("playlist", true);
}
