// The score tool: a small score gives exactly the expected bytes in each format, the timing
// rules hold, and every defect in a score is reported with its line.
#include "hex.h"
#include "score.h"

#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// A refusal is recorded as a failure and an empty score comes back, so callers check a list's size
// with ASSERT before they index into it.
score::Score Parsed(const std::string& text) {
    auto result = score::ParseScore(text);
    if (auto* error = std::get_if<score::ParseError>(&result)) {
        ADD_FAILURE() << "the score was refused: " << error->Text() << "\n" << text;
        return {};
    }
    return std::get<score::Score>(result);
}

// One instrument on channel 2 (stored as 1), a program change, a quarter note at gate 90%
// (108 ticks) and a half rest, in 3/4 at 100 beats per minute.
const char* TinyScore = "title T\n"
                        "track a channel=2 program=5\n"
                        "  tempo=100 meter=3/4 C4/4 r/2 |\n";

// In the MIDI row 0927C0 is 600,000 microseconds a quarter, or 100 beats a minute, and 8268 is the
// delta 2 * 128 + 104 = 360, the whole length. The second track reaches the same end as 108 + 252
// (6C, then 817C). In the own kinds numbers are little-endian and a track chunk's length counts
// its records only: 48 is two of 36 bytes, 18 is two of 12. Composer puts the channel behind the
// data bytes, Tapedeck before them.
TEST(ScoreFiles, TinyScoreGivesExactBytesInEveryFormat) {
    struct Row {
        const char* format;
        std::vector<uint8_t> (*write)(const score::Score&);
        const char* expected;
    } rows[] = {
        {"Standard MIDI", score::WriteMidi,
         "'MThd' 00000006 0001 0002 0078 "
         "'MTrk' 00000019 00 FF03 01 'T' 00 FF58 04 03 02 18 08 00 FF51 03 0927C0 "
         "8268 FF2F00 "
         "'MTrk' 00000015 00 FF03 01 'a' 00 C1 05 00 91 3C 60 6C 81 3C 40 817C FF2F00"},
        {"Composer", score::WriteComposer,
         "'CMPS' 06000000 0100 0300 0000 "
         "'CPTE' 0B000000 00000000 z4 64 z2 "
         "'CPME' 0A000000 6801 z2 03 04 z4 "
         "'CPTR' 48000000 00 01 z60 "
         "z2 00000000 z13 02 0000 z2 0000 C0 05 00 01 z2 0000 z2 "
         "z2 00000000 z13 02 0000 z2 6C00 90 3C 60 01 z2 0000 z2"},
        {"Tapedeck", score::WriteTapedeck,
         "'TPDK' 06000000 0100 0300 0000 "
         "'TDTE' 06000000 64 00 00000000 "
         "'TDTS' 0C000000 03 04 z2 00000000 z4 "
         "'TDTR' 18000000 00 01 z53 "
         "00000000 00000000 C0 01 05 00 "
         "00000000 6C000000 90 01 3C 60"},
    };
    score::Score song = Parsed(TinyScore);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        std::vector<uint8_t> got = row.write(song);
        // Comparing the text form makes a mismatch print both sides as rows of sixteen bytes.
        EXPECT_EQ(HexText(got), HexText(Hex(row.expected)));
    }
}

TEST(ScoreFiles, NoteStruckAgainAsItEndsIsEndedFirst) {
    // The note-off at 120 comes before the new note-on at 120, or the second note would be cut.
    score::Score song = Parsed("track a channel=1 gate=100\n"
                               "  C4/4 C4/4 prog=9 r/2 |\n");
    ASSERT_EQ(song.tracks.size(), 1u);
    std::vector<uint8_t> midi = score::WriteMidi(song);
    // The last 24 bytes hold every event behind the track's name. The second note-on has delta 00
    // because it falls on the same tick as the note-off before it. The program change at 240
    // likewise follows the second note-off, and 8170 = 128 + 112 = 240 is the half rest up to the
    // end of the track.
    std::vector<uint8_t> tail(midi.end() - 24, midi.end());
    EXPECT_EQ(HexText(tail), HexText(Hex("00 90 3C 60 78 80 3C 40 00 90 3C 60 78 80 3C 40 "
                                         "00 C0 09 8170 FF2F00")));
}

// A whole note is 480 ticks and /N divides it. Each dot adds half of what was added last: 240 +
// 120 + 60 = 420 for a half with two dots. A t takes two thirds, so an eighth gives 40, and _ ties
// values together: 2_8. is 240 + 90 = 330. Notes joined by + share one step.
TEST(ScoreFiles, NoteValuesGiveTheirTicks) {
    struct Row {
        const char* token;
        uint32_t step;
    } rows[] = {
        {"C4/1", 480},   {"C4/2", 240},    {"C4/4", 120},   {"C4/8", 60},     {"C4/16", 30},
        {"C4/32", 15},   {"C4/4.", 180},   {"C4/2..", 420}, {"C4/8t", 40},    {"C4/4t", 80},
        {"C4/1_4", 600}, {"C4/2_8.", 330}, {"r/4", 120},    {"C4+E4/2", 240},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        score::Score song = Parsed(std::string("track a channel=1\n ") + row.token + "\n");
        // The score's end counts the full step, not the sounding part: C4/4 ends at 120 although
        // gate 90 lets it sound for 108.
        EXPECT_EQ(song.endTime, row.step);
    }
}

// C4 is 60 and an octave is 12, so C-1 is 0 and G9, at 120 + 7, is the highest note there is. The
// octave belongs to the letter, before the sharp or flat: Cb4 is 60 - 1 = 59 and B#3 is 59 + 1 =
// 60. The n form gives the number itself.
TEST(ScoreFiles, PitchesGiveTheirNoteNumbers) {
    struct Row {
        const char* token;
        int note;
    } rows[] = {{"C4", 60},  {"A4", 69},  {"F#2", 42}, {"Bb3", 58}, {"C-1", 0},
                {"G9", 127}, {"Cb4", 59}, {"B#3", 60}, {"n36", 36}, {"n0", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        score::Score song = Parsed(std::string("track a channel=1\n ") + row.token + "/4\n");
        ASSERT_EQ(song.tracks.size(), 1u);
        ASSERT_EQ(song.tracks[0].events.size(), 1u);
        EXPECT_EQ(song.tracks[0].events[0].data1, row.note);
    }
}

// Traces one score through nested repeats and changes on the way. D4 and the F4 settings also show
// what carries over: a note without a value takes the one before it, and v= and gate= hold from
// where they stand.
TEST(ScoreFiles, RepeatsTempoAndMeterMapsAndGates) {
    score::Score song = Parsed("track a channel=1 velocity=80 gate=50\n"
                               "  tempo=90 meter=2/4 { C4/4 D4 | }*2 meter=3/4 tempo=60\n"
                               "  { { E4/4 }*3 | }*2 v=20 gate=100 F4/2. |\n"
                               "track b channel=10\n  n36/1\n");
    ASSERT_EQ(song.tracks.size(), 2u);
    const auto& events = song.tracks[0].events;
    // Four notes come from the first repeat, 3 * 2 = 6 from the nested one, and F4 is the last, at
    // index 10.
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events[4].time, 480u);    // the first E4, after two bars of 2/4
    EXPECT_EQ(events[4].duration, 60u); // half of a quarter at gate 50
    // The six E4 quarters take 720 ticks from 480, so F4 starts at 1200.
    EXPECT_EQ(events[10].time, 1200u);
    EXPECT_EQ(events[10].velocity, 20);
    // At gate 100 the dotted half sounds for its full 360 ticks.
    EXPECT_EQ(events[10].duration, 360u);
    // Channels are written from 1 and stored from 0.
    EXPECT_EQ(song.tracks[1].channel, 9);
    // The longest track sets the end: 1200 + 360 in track a, against 480 in track b.
    EXPECT_EQ(song.endTime, 1560u);
    ASSERT_EQ(song.tempos.size(), 2u);
    EXPECT_EQ(song.tempos[1].time, 480u);
    EXPECT_EQ(song.tempos[1].bpm, 60);
    ASSERT_EQ(song.meters.size(), 2u);
    EXPECT_EQ(song.meters[1].numerator, 3);

    // A score that names no tempo or meter plays at 120 in 4/4.
    score::Score plain = Parsed("track a channel=1\n C4/4\n");
    ASSERT_EQ(plain.tempos.size(), 1u);
    EXPECT_EQ(plain.tempos[0].bpm, 120);
    ASSERT_EQ(plain.meters.size(), 1u);
    EXPECT_EQ(plain.meters[0].numerator, 4);
    EXPECT_EQ(plain.meters[0].denominator, 4);
}

TEST(ScoreFiles, ComposerMeterSpansAreCutAtWholeBars) {
    // 200 bars of 4/4 last 96,000 ticks, beyond a 16-bit span: cut after 136 bars (65,280),
    // leaving 64 bars (30,720).
    score::Score song = Parsed("track a channel=1\n { { C4/1 | }*20 }*10\n");
    // The repeats are nested because a single count stops at 99; 20 * 10 bars of 480 ticks give
    // the length.
    ASSERT_EQ(song.endTime, 96000u);
    std::vector<uint8_t> cmp = score::WriteComposer(song);
    // Skips the 14-byte file header and the tempo chunk, 8 bytes of head and one record of 11,
    // then takes the meter chunk: 8 bytes of head and two records of 10. The spans are
    // little-endian, so 00FF is 65,280 and 0078 is 30,720. One more bar in the first span would
    // make 65,760, past the 65,535 that 16 bits hold.
    std::vector<uint8_t> meters(cmp.begin() + 14 + 8 + 11, cmp.begin() + 14 + 8 + 11 + 28);
    EXPECT_EQ(HexText(meters), HexText(Hex("'CPME' 14000000 00FF z2 04 04 z4 "
                                           "0078 z2 04 04 z4")));
}

TEST(ScoreFiles, DefectsAreReportedWithTheirLine) {
    // Gives a score of one note tied over n whole notes: wholes(3) writes C4/1_1_1. Ties rather
    // than repeats are needed, since the limit under test is on how long a single note sounds.
    auto wholes = [](int n) {
        std::string tied = "1";
        for (int i = 1; i < n; ++i) {
            tied += "_1";
        }
        return "track a channel=1\n C4/" + tied + "\n";
    };
    struct Row {
        std::string score;
        int line;
        const char* says;
    } rows[] = {
        {"", 0, "no track"},
        {"C4/4\n", 1, "before the first track"},
        {"track a\n C4\n", 1, "channel"},
        {"track a channel=17\n", 1, "channel"},
        {"track a channel=1 colour=red\n", 1, "unknown track setting"},
        {"track a channel=1\n C4/4\n H4\n", 3, "not a note"},
        {"track a channel=1\n C10/4\n", 2, "octave"},
        {"track a channel=1\n G#9/4\n", 2, "outside MIDI notes"},
        {"track a channel=1\n C4/3\n", 2, "not a note value"},
        {"track a channel=1\n C4/4x\n", 2, "not a note value"},
        {"track a channel=1\n C4/32..\n", 2, "too short to be dotted"},
        {"track a channel=1\n tempo=300 C4\n", 2, "tempo"},
        {"track a channel=1\n meter=3/5 C4\n", 2, "1, 2, 4, 8, 16 or 32"},
        {"track a channel=1\n meter=3 C4\n", 2, "meter=3/4"},
        {"track a channel=1\n C4/4 |\n", 2, "bar line 120 ticks into a bar of 4/4"},
        {"track a channel=1\n C4/4 meter=3/4 C4\n", 2, "middle of a bar"},
        {"track a channel=1\n tempo=90 C4\ntrack b channel=2\n tempo=91 C4\n", 4,
         "different tempo"},
        {"track a channel=1\n { C4/4\n", 2, "never closed"},
        {"track a channel=1\n C4/4 }*2\n", 2, "without its"},
        {"track a channel=1\n { C4/4 }\n", 2, "}*N"},
        {"track a channel=1\n { C4/4 }*100\n", 2, "repeat count"},
        {"track a channel=1\n { { { { C4/4 }*99 }*99 }*99 }*99\n", 2, "too long"},
        {"track a channel=1\n v=0 C4\n", 2, "velocity"},
        {"track a channel=1\n prog=128\n", 2, "program"},
        {"track a channel=1\n tempo=120\n", 2, "would last no time"},
        {"track a channel=1\n { C4/1 }*99 { C4/1 }*99 { C4/1 }*99 { C4/1 }*99 "
         "{ { C4/1 }*99 }*99 { { { C4/1 }*99 }*99 }*30\n",
         2, "longer than a song"},
        {wholes(152), 2, "may sound at most"}, // 152 wholes at gate 90 sound 65,664 ticks
        // 42,949,675 ticks at gate 100: a length whose gate product passes 32 bits.
        {[&] {
             // 89,478 wholes are 42,949,440 ticks, and the tied tail adds 120 + 60 + 30 + 15 + 10
             // = 235. Times 100 that is 4,294,967,500, which would wrap in 32 bits to 204 and pass
             // for a note of 2 ticks.
             std::string text = wholes(89478);
             // The tail goes in before the closing newline, so it stays part of the same tie.
             text.insert(text.size() - 1, "_4_8_16_32_32t");
             // Position 17 is the end of "track a channel=1", which puts the gate among the
             // track's settings.
             return text.insert(17, " gate=100");
         }(),
         2, "may sound at most"},
        {"title A\ntitle B\ntrack a channel=1\n C4\n", 2, "title comes once"},
        {std::string("track a channel=1\n C4 \0 D4\n", 26), 2, "NUL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.score);
        auto result = score::ParseScore(row.score);
        auto* error = std::get_if<score::ParseError>(&result);
        ASSERT_NE(error, nullptr) << "accepted";
        EXPECT_EQ(error->line, row.line) << error->Text();
        // Only a fragment of the message is compared, so its wording can change around it; the
        // line must match exactly.
        EXPECT_NE(error->message.find(row.says), std::string::npos) << error->Text();
    }
}

// Each bar and meter defect is said at its own line: a note too many is blamed where it is, and
// the meter change it puts out of step is said at its line too.
TEST(ScoreFiles, EveryBarDefectIsSaidAtItsOwnLine) {
    const char* text = "track a channel=1\n"            // 1
                       " C4/4 C4/4 C4/4 C4/4 |\n"       // 2
                       " C4/4 C4/4 C4/4 C4/4 |\n"       // 3
                       " C4/4 C4/4 C4/4 C4/4 |\n"       // 4
                       " C4/4 C4/4 C4/4 C4/4 |\n"       // 5
                       " C4/4 C4/4 C4/4 C4/4 |\n"       // 6
                       " C4/4 C4/4 C4/4 C4/4 C4/4 |\n"  // 7: a note too many
                       " C4/4 C4/4 C4/4 C4/4 |\n"       // 8
                       " meter=3/4 C4/4 C4/4 C4/4 |\n"; // 9
    auto result = score::ParseScore(text);
    auto* error = std::get_if<score::ParseError>(&result);
    ASSERT_NE(error, nullptr);
    // The first defect is the error itself and the others hang in its more list; one vector lets
    // the order be checked across both.
    std::vector<std::pair<int, std::string>> said{{error->line, error->message}};
    for (const score::ParseError& more : error->more) {
        said.emplace_back(more.line, more.message);
    }
    // Just the first and the last defect are pinned down. What is said in between is left open, as
    // long as the lines never go backwards.
    ASSERT_GE(said.size(), 2u) << error->Text();
    EXPECT_EQ(said[0].first, 7);
    EXPECT_NE(said[0].second.find("bar line 120 ticks into a bar of 4/4"), std::string::npos);
    EXPECT_EQ(said.back().first, 9);
    EXPECT_NE(said.back().second.find("middle of a bar"), std::string::npos);
    for (std::size_t i = 1; i < said.size(); ++i) {
        EXPECT_LE(said[i - 1].first, said[i].first) << "in line order";
    }
}

TEST(ScoreFiles, ManyTracksAreRefusedNotCut) {
    std::string text;
    for (int i = 0; i < 64; ++i) {
        text += "track t" + std::to_string(i) + " channel=1\n C4\n";
    }
    auto result = score::ParseScore(text);
    auto* error = std::get_if<score::ParseError>(&result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, 127);
    EXPECT_NE(error->message.find("at most 63 tracks"), std::string::npos);
}

// Every entry is 94 bytes: the path filled with zeros to 90, then two words of 0. C:\A.MID has 8
// characters and 82 zeros, B.CMP has 5 and 85.
TEST(ScoreFiles, PlaylistNamesItsSongsInOrder) {
    std::string why;
    std::vector<uint8_t> jkb = score::WritePlaylist({"C:\\A.MID", "B.CMP"}, &why);
    EXPECT_EQ(HexText(jkb), HexText(Hex("'JKBX' 06000000 0100 0200 0000 "
                                        "'C:\\A.MID' z82 0000 0000 "
                                        "'B.CMP' z85 0000 0000")));

    // The rows step over each limit: no song and 699 songs, a path of 90 characters, and an empty
    // path behind a good one.
    struct Row {
        std::vector<std::string> paths;
        const char* says;
    } refused[] = {
        {{}, "from 1 to 698"},
        {{std::string(90, 'A')}, "1 to 89 characters"},
        {{"C:\\A.MID", ""}, "1 to 89 characters"},
        {std::vector<std::string>(699, "A.MID"), "from 1 to 698"},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.says);
        why.clear();
        EXPECT_TRUE(score::WritePlaylist(row.paths, &why).empty());
        EXPECT_NE(why.find(row.says), std::string::npos) << why;
    }
    // 89 characters is the most an entry holds with its NUL.
    EXPECT_EQ(score::WritePlaylist({std::string(89, 'A')}, &why).size(), 14u + 94u);
}

// Runs the built tool as a user would, in a folder holding a finished song, and checks that a run
// that fails leaves that song's content as it was.
TEST(ScoreTool, AFailedRunLeavesExistingFilesAlone) {
    const char* build = std::getenv("KADENZO_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const TempFolder folder("kz-score");
    const std::filesystem::path& dir = folder.Path();
    auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    // One quarter and then a bar line in 4/4 is refused, so this run fails while reading the
    // score, before there is anything to write.
    write(dir / "bad.score", "track a channel=1\n C4/4 |\n");
    write(dir / "good.score", "track a channel=1\n C4/4\n");
    write(dir / "OLD.MID", "old");
    std::string tool = std::string(build) + "/bin/kadenzo-score ";
    struct Row {
        std::string args;
        int status;
    } rows[] = {
        {"bad.score OLD.MID", 1},        // the score is refused
        {"good.score OLD.MID X.WAV", 2}, // one output's kind is unknown: nothing is written
        {"missing.score OLD.MID", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        int status =
            std::system(("cd " + dir.string() + " && " + tool + row.args + " 2>/dev/null").c_str());
        // system() returns a wait status, from which the tool's own exit code has to be taken out.
        EXPECT_EQ(WEXITSTATUS(status), row.status);
        std::ifstream in(dir / "OLD.MID");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, "old");
    }
    // The three are the files written above: both scores and OLD.MID. A fourth would be an X.WAV
    // or something left over from a failed run.
    std::size_t files = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir)) {
        ++files;
    }
    EXPECT_EQ(files, 3u); // no temporary file is left behind
}

} // namespace
