/*
 * Tests how faults in damaged songs are counted and how the line that reports them is worded. The
 * first test builds small files, loads each through SongTest::Load and compares the counters in
 * ReadDefects. The second sets SongPath and the counters by hand and lets ReportReadDefects pass
 * its text to Collect, which stores it in said. SetUp empties said and the counters, since both
 * outlive a single test.
 */
#include "song_test_support.h"

#include "songfiles/read_defects.h"
#include "songfiles/song_file.h"

#include <cstring>
#include <string>
#include <vector>

using fixtures::Bytes;
using fixtures::Concat;
using fixtures::MidiChunk;
using fixtures::MidiHeader;

namespace {

std::vector<std::string> said;

void Collect(const char* line) {
    said.emplace_back(line);
}

// The announced length goes into the chunk header whatever the body holds, which lets a row
// promise 100 bytes and deliver 6.
Bytes OneMidiTrack(const Bytes& body, uint32_t announced) {
    return Concat({MidiHeader(0, 1, 96), MidiChunk("MTrk", body, announced)});
}

Bytes OneMidiTrack(const Bytes& body) {
    return OneMidiTrack(body, static_cast<uint32_t>(body.size()));
}

} // namespace

class ReadDefectsTest : public SongTest {
  protected:
    void SetUp() override {
        SongTest::SetUp();
        said.clear();
        ClearReadDefects();
    }
};

// Each fault a reader reads past is counted once, under its own name, and no other is.
TEST_F(ReadDefectsTest, EachFaultIsCountedUnderItsOwnName) {
    const Bytes note{0x00, 0x90, 0x3C, 0x40};
    struct Row {
        const char* name;
        Bytes file;
        uint32_t SongReadDefects::*counted; // nullptr: a sound song counts nothing
    };
    // In the variable-length row 81 80 80 80 fill the four bytes a number may have; the 00 3C left
    // over then makes a whole note under running status 90, so chunkEndsInEvent stays 0. The row
    // announcing 100 bytes also stops right after a status byte, yet only fileEndsInChunk may
    // count it. The tempo list of 15 bytes holds one 11-byte record and 4 spare bytes.
    const Row rows[] = {
        {"a sound song", OneMidiTrack(Concat({note, {0x10, 0x3C, 0x00}})), nullptr},
        {"a chunk ending inside an event", OneMidiTrack(Concat({note, {0x10, 0x90}})),
         &SongReadDefects::chunkEndsInEvent},
        {"a file ending inside its chunk", OneMidiTrack(Concat({note, {0x10, 0x90}}), 100),
         &SongReadDefects::fileEndsInChunk},
        {"a five-byte variable-length number",
         OneMidiTrack(Concat({note, {0x81, 0x80, 0x80, 0x80, 0x00, 0x3C}})),
         &SongReadDefects::longVarLen},
        {"a data byte before any status", OneMidiTrack({0x00, 0x3C, 0x40}),
         &SongReadDefects::dataWithoutStatus},
        {"a meta event longer than its chunk",
         OneMidiTrack(Concat({note, {0x00, 0xFF, 0x01, 0x40, 'a', 'b'}})),
         &SongReadDefects::eventPastChunk},
        {"a Tapedeck track ending in part of a record",
         fixtures::TapedeckFile({fixtures::TapedeckTrack({}, {{}}, 5)}),
         &SongReadDefects::partialRecordChunks},
        {"a Composer tempo list ending in part of a record",
         fixtures::ComposerFile({fixtures::OwnChunk("CPTE", Bytes(15, 0))}),
         &SongReadDefects::partialRecordChunks},
    };
    const uint32_t SongReadDefects::*every[] = {
        &SongReadDefects::chunkEndsInEvent, &SongReadDefects::fileEndsInChunk,
        &SongReadDefects::longVarLen,       &SongReadDefects::dataWithoutStatus,
        &SongReadDefects::eventPastChunk,   &SongReadDefects::partialRecordChunks,
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The loop never clears the counters, so it also demands that loading starts them from
        // zero: the 1 that the second row leaves in chunkEndsInEvent has to be gone in the third.
        EXPECT_EQ(Load(row.file), NoError);
        for (const auto member : every) {
            // A null pointer to member equals none of the six, so the sound song expects 0
            // throughout.
            EXPECT_EQ(ReadDefects.*member, member == row.counted ? 1u : 0u);
        }
        EXPECT_EQ(ReadDefects.Total(), row.counted != nullptr ? 1u : 0u);
        ReleaseModel();
    }
}

// The song's faults are said in one line that names the song and each fault, once for a song
// however often it starts again; a sound song says nothing.
TEST_F(ReadDefectsTest, ADamagedSongIsSaidInOneLineOnce) {
    std::strcpy(SongPath, "C:\\KADENZO3\\SOUND.MID");
    ReportReadDefects(Collect);
    EXPECT_TRUE(said.empty());

    std::strcpy(SongPath, "C:\\KADENZO3\\HURT.MID");
    ReadDefects.chunkEndsInEvent = 1;
    ReadDefects.longVarLen = 3;
    ReportReadDefects(Collect);
    ASSERT_EQ(said.size(), 1u);
    // Refers into said, whose strings may move when Collect appends another, so line must not be
    // used after a later report that says something.
    const std::string& line = said[0];
    EXPECT_NE(line.find("C:\\KADENZO3\\HURT.MID"), std::string::npos) << line;
    EXPECT_NE(line.find("a track chunk ending inside an event"), std::string::npos) << line;
    EXPECT_NE(line.find("a variable-length number longer than four bytes (3 times)"),
              std::string::npos)
        << line;
    // When the first line break is also the last character, there is exactly one.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(ReadDefects.Total(), 0u) << "counting starts afresh after the line";

    ReadDefects.chunkEndsInEvent = 1;
    ReportReadDefects(Collect);
    EXPECT_EQ(said.size(), 1u) << "the same song starting again is not said again";
    std::strcpy(SongPath, "C:\\KADENZO3\\OTHER.MID");
    ReadDefects.eventPastChunk = 1;
    ReportReadDefects(Collect);
    EXPECT_EQ(said.size(), 2u);
}
