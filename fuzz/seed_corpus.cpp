// Writes the harnesses' seed corpora from the fixture builders: song-seeds DIR fills
// DIR/midi, DIR/composer, DIR/tapedeck and DIR/jukebox with small songs of every feature,
// DIR/scheduler with the same songs behind their kind byte, and DIR/profile, DIR/dos-path,
// DIR/saver-description and DIR/score with small inputs of each of those harnesses.
#include "fixtures/ne_file.h"
#include "fixtures/song_builders.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Builds three MIDI files that share the tracks made here: one ordinary single-track file, one
// with several tracks, and one joined chunk by chunk so that an unknown chunk can sit between two
// tracks.
std::vector<Bytes> MidiSeeds() {
    MidiTrack conductor;
    conductor.TimeSignature(0, 3, 2).Tempo(0, 500000).Tempo(96, 0).TimeSignature(0, 4, 9);
    MidiTrack notes;
    notes.ChannelPrefix(0, 3).Sysex(0, {1, 2, 3}).Meta(0, 0x03, {'A'});
    // Each pass strikes a note with a status byte and repeats it under running status at velocity
    // 0, which MIDI takes as a note-off. The numbers 0 to 119 stay below 0x80, so none can be
    // mistaken for a status byte.
    for (int i = 0; i < 120; ++i) {
        notes.NoteOn(5, 1, static_cast<uint8_t>(i), 64).Running(5, {static_cast<uint8_t>(i), 0});
    }
    notes.Event(0, {0xC2, 7}).Running(0, {9}).NoteOff(1, 2, 9).Event(0, {0xE0, 0, 64});
    MidiTrack odd;
    // The track opens with data bytes before any status byte has set a running status, and it ends
    // on a byte whose high bit is set, so a length or delay read there runs out of data.
    odd.Raw({0x00, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x3C, 0x40, 0x00, 0xF7, 0x85});
    // A braced list is evaluated left to right, so EndOfTrack is called on notes before the later
    // files take notes.body().
    return {
        MidiFile(0, 96, {notes.EndOfTrack().body()}),
        MidiFile(1, 480, {conductor.EndOfTrack().body(), notes.body(), odd.body()}),
        Concat({MidiHeader(1, 3, 120, 8), MidiChunk("MTrk", notes.body()),
                MidiChunk("XXXX", Bytes(5, 1)), MidiChunk("MTrk", odd.body(), 200)}),
    };
}

std::vector<Bytes> ComposerSeeds() {
    std::vector<ComposerRecord> records(12);
    // The selection repeats every three records and the flags every four, so twelve records meet
    // each pairing exactly once. A duration of 481 outlasts all the deltas together, 12 * 10 =
    // 120.
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].delta = 10;
        records[i].selection = static_cast<uint8_t>(i % 3 == 0 ? 0x22 : 0x02);
        records[i].flags = static_cast<uint16_t>((i % 4) << 5);
        records[i].note = static_cast<uint8_t>(i * 11);
        records[i].duration = 481;
        records[i].extraBytes = static_cast<uint16_t>(i % 5);
    }
    return {
        ComposerFile({ComposerTrack({1, 2, 0x50, 0xB0}, records)}),
        ComposerFile({ComposerTempoChunk({{0, 120}, {96, 60}}), ComposerMeterChunk({{480, 3, 4}}),
                      OwnChunk("CPGR", Bytes(4, 0)), ComposerTrack({}, records),
                      ComposerTrack({}, {}), OwnChunk("CPXX", Bytes(3, 9))}),
    };
}

std::vector<Bytes> TapedeckSeeds() {
    std::vector<TapedeckRecord> records(110);
    // Times step by 20 and a duration is 15, so each record is over 5 before the next begins,
    // unlike the long Composer ones.
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].time = static_cast<uint32_t>(i * 20);
        records[i].duration = 15;
    }
    return {
        TapedeckFile({TapedeckTrack({0, 1, 2, 3}, records, 7)}),
        TapedeckFile({TapedeckMeterChunk({{0, 3, 4}}), TapedeckTempoChunk({{0, 90}, {480, 0}}),
                      TapedeckTrack({}, {}), OwnChunk("TDXX", Bytes(2, 2)),
                      TapedeckTrack({}, records)}),
    };
}

// The entries mix full paths, a bare name and a path that climbs through the parent folder.
std::vector<Bytes> JukeboxSeeds() {
    return {
        JukeboxFile({{"C:\\KADENZO3\\A.MID"}, {"B.CMP", EmptySlot}, {"C:\\KADENZO3\\C.TDK"}}),
        JukeboxFile(
            {{"C:\\KADENZO3\\B.CMP"}, {"C:\\KADENZO3\\INPUT.BIN"}, {"..\\KADENZO3\\A.MID"}}),
    };
}

// Each song behind the scheduler harness's first byte: its kind, and a queue room of one record
// or of many.
std::vector<Bytes> SchedulerSeeds() {
    std::vector<Bytes> seeds;
    // The order must match the scheduler harness's Magics, since the index becomes the low two
    // bits that choose the magic.
    const std::vector<Bytes> kinds[] = {MidiSeeds(), ComposerSeeds(), TapedeckSeeds(),
                                        JukeboxSeeds()};
    for (uint8_t kind = 0; kind < 4; ++kind) {
        for (const Bytes& song : kinds[kind]) {
            // The harness computes 1 + room * 8, so 0 gives one record a tick and 63, the most six
            // bits hold, gives 505.
            for (uint8_t room : {0, 63}) {
                seeds.push_back(Concat({Bytes{static_cast<uint8_t>(room << 2 | kind)}, song}));
            }
        }
    }
    return seeds;
}

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The profile harness reads its three names from the front (FuzzedDataProvider ends each at a
// backslash and drops the byte after it), the file after them, and the buffer size and the edit
// from the last two bytes.
Bytes ProfileSeed(std::vector<std::string_view> names, std::string_view file, uint8_t size,
                  uint8_t edit) {
    Bytes seed;
    for (std::string_view name : names) {
        seed.insert(seed.end(), name.begin(), name.end());
        seed.push_back('\\');
        seed.push_back(' ');
    }
    return Concat({seed, Text(file), Bytes{size, edit}});
}

std::vector<Bytes> ProfileSeeds() {
    // Mixed line endings, a lone CR at the end, a quoted value with a blank after it and a section
    // repeated in another case all meet in one file.
    const std::string_view file = "; settings\r\n[Kadenzo]\r\nSONG = \"C:A.MID\" \r\n"
                                  "\r\n[Driver]\nOutput=synth\n[kadenzo]\nSONG=late\r";
    return {
        ProfileSeed({"Kadenzo", "SONG", " X.MID "}, file, 30, 0),
        ProfileSeed({"driver", "output", ""}, file, 5, 1),
        ProfileSeed({"KADENZO", "", ""}, file, 1, 2),
        ProfileSeed({"New", "Key", "'quoted'"}, "[Old]\nA=1", 12, 0),
        ProfileSeed({"Old", "A", "2"}, "[Old]\r\nA=1\r\n\r\n[Next]\r\n", 3, 3),
    };
}

// Covers drive-relative names such as C:KADENZO3, forward slashes, climbs above the root, a
// wildcard and last lines without a newline.
std::vector<Bytes> DosPathSeeds() {
    return {
        Text("C:\\KADENZO3\\SONG.MID\nc:/music/a.mid\nSONG.MID\n..\\..\\x\n"),
        Text(">C:\\MUSIC\\OLD\na.mid\n>..\n>D:\\sub\nfile.txt\nC:\nD:..\\SUB\\.\\FILE.TXT"),
        Text("Z:\\\nQ:\\X\nC:\\WIN*\\X\nC:KADENZO3\\song.mid\n\\\\\\x"),
    };
}

std::vector<Bytes> SaverDescriptionSeeds() {
    NeLayout hosted;
    hosted.description = "SCRNSAVE : Kadenzo Starfield";
    hosted.hostProgram = "/usr/bin/kadenzo-companion";
    NeLayout moved = hosted;
    moved.neHeaderOffset = 0x200;
    // The length byte claims 200 characters where the description has 28.
    moved.lengthByte = 200;
    NeLayout cut = hosted;
    cut.truncateAt = 0x50;
    std::vector<Bytes> seeds;
    for (const NeLayout& layout : {hosted, moved, cut}) {
        // 0 selects the dialog's full buffer; 0x85 gives 1 + 5 = 6 bytes, which cuts the text to
        // "SCRNS", before its colon, so the expected description is empty.
        for (uint8_t size : {0, 0x85}) {
            seeds.push_back(Concat({Bytes{size}, BuildNeFile(layout)}));
        }
    }
    seeds.push_back(Concat({Bytes{0}, NeFileWithDescription("no colon here")}));
    return seeds;
}

// The second score sits at the limits: channel 16 is MIDI's last, and C-1 and G9 are notes 0 and
// 127 where C4 is 60.
std::vector<Bytes> ScoreSeeds() {
    return {
        Text("title Seed\ntrack a channel=1 program=5 velocity=90 gate=80\n"
             "  tempo=100 meter=3/4 C4/4 D4 E4 | { F#4/8 Bb3 n36/4. }*2 | r/2.\n"
             "track b channel=10\n  C2+E2/8t G2 G2 v=40 gate=50 prog=3 C2/4_8 r/8 r/2 |\n"),
        Text("track x channel=16\n meter=7/8 C-1/8 C-1 C-1 C-1 C-1 C-1 C-1 | tempo=240 G9/32\n"),
    };
}

bool WriteSeeds(const fs::path& folder, const std::vector<Bytes>& seeds) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        // Binary mode keeps CR and LF bytes as built, which the profile seeds depend on.
        std::ofstream out(folder / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
        // A failed open also leaves the stream in a failed state, so this one test covers it.
        if (!out) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: song-seeds DIR\n");
        return 2;
    }
    fs::path dir = argv[1];
    // The chain stops at the first folder that fails, leaving those already written in place.
    bool written = WriteSeeds(dir / "midi", MidiSeeds()) &&
                   WriteSeeds(dir / "composer", ComposerSeeds()) &&
                   WriteSeeds(dir / "tapedeck", TapedeckSeeds()) &&
                   WriteSeeds(dir / "jukebox", JukeboxSeeds()) &&
                   WriteSeeds(dir / "scheduler", SchedulerSeeds()) &&
                   WriteSeeds(dir / "profile", ProfileSeeds()) &&
                   WriteSeeds(dir / "dos-path", DosPathSeeds()) &&
                   WriteSeeds(dir / "saver-description", SaverDescriptionSeeds()) &&
                   WriteSeeds(dir / "score", ScoreSeeds());
    if (!written) {
        std::fprintf(stderr, "song-seeds: cannot write to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
