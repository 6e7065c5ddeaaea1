// What the song-file tests share: a fresh Windows root, a driver that records SetupTrack calls,
// song files written from the fixture builders, views of the model's blocks, and the release
// of the model the way playback does it.
#pragma once

#include "common/error_codes.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "songfiles/song_model.h"
#include "win16types.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct SetupCall {
    HWND window;
    BYTE track;
    BYTE value3;
    BYTE value2;
    BYTE channel;
    BYTE byte0;
    bool operator==(const SetupCall&) const = default;
};

// Every SetupTrack call made since the driver was installed.
std::vector<SetupCall>& SetupCalls();
// Points the driver's SetupTrack entry at the recorder and clears what it recorded.
void InstallRecordingDriver();

// Frees every window and list block of the 66 records, as playback does when a song stops.
void ReleaseModel();

// Copies of what a block holds (locked and unlocked again).
std::vector<MidiEvent> MidiWindow(uint16_t track);
std::vector<NoteEvent> NoteWindow(uint16_t track);
std::vector<TempoEntry> TempoEntries();
std::vector<MeterEntry> MeterEntries();

constexpr const char* SongDosPath = "C:\\KADENZO3\\SONG.BIN";

// A root of its own for each test, the recording driver, and a model released and checked for
// leaks at the end: no live block, no locked block, no open file.
class SongTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes as SongDosPath and opens it for reading with SongType set from
    // IdentifySongFile; -1 when the kernel refuses the file or it is not a song.
    HFILE OpenSong(const fixtures::Bytes& bytes, const char* dosPath = SongDosPath);
    // Writes, opens and loads a song; closes the file again.
    ErrorCode Load(const fixtures::Bytes& bytes);
    // Sets [Kadenzo] SONG in CONTROL.INI.
    void ConfigureSong(const char* value);

    std::unique_ptr<TempRoot> root;
};
