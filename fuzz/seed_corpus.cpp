// Writes the harnesses' seed corpora from the fixture builders: song-seeds DIR fills
// DIR/midi, DIR/composer, DIR/tapedeck and DIR/jukebox with small songs of every feature.
#include "fixtures/song_builders.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

std::vector<Bytes> MidiSeeds() {
    MidiTrack conductor;
    conductor.TimeSignature(0, 3, 2).Tempo(0, 500000).Tempo(96, 0).TimeSignature(0, 4, 9);
    MidiTrack notes;
    notes.ChannelPrefix(0, 3).Sysex(0, {1, 2, 3}).Meta(0, 0x03, {'A'});
    for (int i = 0; i < 120; ++i) {
        notes.NoteOn(5, 1, static_cast<uint8_t>(i), 64).Running(5, {static_cast<uint8_t>(i), 0});
    }
    notes.Event(0, {0xC2, 7}).Running(0, {9}).NoteOff(1, 2, 9).Event(0, {0xE0, 0, 64});
    MidiTrack odd;
    odd.Raw({0x00, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x3C, 0x40, 0x00, 0xF7, 0x85});
    return {
        MidiFile(0, 96, {notes.EndOfTrack().body()}),
        MidiFile(1, 480, {conductor.EndOfTrack().body(), notes.body(), odd.body()}),
        Concat({MidiHeader(1, 3, 120, 8), MidiChunk("MTrk", notes.body()),
                MidiChunk("XXXX", Bytes(5, 1)), MidiChunk("MTrk", odd.body(), 200)}),
    };
}

std::vector<Bytes> ComposerSeeds() {
    std::vector<ComposerRecord> records(12);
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

std::vector<Bytes> JukeboxSeeds() {
    return {
        JukeboxFile({{"C:\\KADENZO3\\A.MID"}, {"B.CMP", EmptySlot}, {"C:\\KADENZO3\\C.TDK"}}),
        JukeboxFile(
            {{"C:\\KADENZO3\\B.CMP"}, {"C:\\KADENZO3\\INPUT.BIN"}, {"..\\KADENZO3\\A.MID"}}),
    };
}

bool WriteSeeds(const fs::path& folder, const std::vector<Bytes>& seeds) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(folder / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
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
    bool written = WriteSeeds(dir / "midi", MidiSeeds()) &&
                   WriteSeeds(dir / "composer", ComposerSeeds()) &&
                   WriteSeeds(dir / "tapedeck", TapedeckSeeds()) &&
                   WriteSeeds(dir / "jukebox", JukeboxSeeds());
    if (!written) {
        std::fprintf(stderr, "song-seeds: cannot write to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
