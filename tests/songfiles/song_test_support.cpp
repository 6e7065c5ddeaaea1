/*
 * Gives the song-file tests their fixture and their view of the loaded model.
 * InstallRecordingDriver puts RecordSetupTrack into DriverEntryPoints, so the announcements that
 * LoadSong makes through AnnounceTrack end up in SetupCalls. The window and entry functions copy
 * records out of the global blocks, and ReleaseModel frees those blocks. SetUp and TearDown frame
 * each test with a fresh start and a count of blocks, locks and files left over.
 */
#include "song_test_support.h"

#include "driver/music_driver.h"
#include "kernel/host.h"
#include "playback/playback.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "songfiles/tempo_meter_lists.h"
#include "win16.h"

#include <cstring>

namespace {

// Installed through a cast to FARPROC, so the compiler does not check the match: the parameters
// have to keep the types and order with which SetupTrack is called.
DWORD RecordSetupTrack(HWND window, BYTE track, BYTE value3, BYTE value2, BYTE channel,
                       BYTE byte0) {
    SetupCalls().push_back({window, track, value3, value2, channel, byte0});
    return 0x00010000;
}

template <typename Record> std::vector<Record> BlockRecords(HGLOBAL block, std::size_t count) {
    std::vector<Record> records(count);
    // Returning before the lock lets a record without a block give an empty vector instead of a
    // failed expectation.
    if (count == 0) {
        return records;
    }
    void* bytes = GlobalLock(block);
    EXPECT_NE(bytes, nullptr) << "block " << block << " does not lock";
    if (bytes != nullptr) {
        std::memcpy(records.data(), bytes, count * sizeof(Record));
        GlobalUnlock(block);
    }
    return records;
}

} // namespace

std::vector<SetupCall>& SetupCalls() {
    static std::vector<SetupCall> calls;
    return calls;
}

void InstallRecordingDriver() {
    DriverEntryPoints[driver_abi::OrdSetupTrack] = reinterpret_cast<FARPROC>(&RecordSetupTrack);
    SetupCalls().clear();
}

void ReleaseModel() {
    for (TrackSlot& slot : TrackTable) {
        if (slot.hEvents != 0) {
            GlobalFree(slot.hEvents);
            // Zeroing the handle keeps a second call, such as the one in TearDown, from freeing
            // the block twice. The event counts stay as they were, so windows have to be read
            // before the release.
            slot.hEvents = 0;
        }
    }
}

std::vector<MidiEvent> MidiWindow(uint16_t track) {
    return BlockRecords<MidiEvent>(TrackTable[track].hEvents, TrackTable[track].eventCount);
}

std::vector<NoteEvent> NoteWindow(uint16_t track) {
    return BlockRecords<NoteEvent>(TrackTable[track].hEvents, TrackTable[track].eventCount);
}

std::vector<TempoEntry> TempoEntries() {
    return BlockRecords<TempoEntry>(TempoList().hEvents, tempoCount);
}

std::vector<MeterEntry> MeterEntries() {
    return BlockRecords<MeterEntry>(MeterList().hEvents, meterCount);
}

void SongTest::SetUp() {
    root = std::make_unique<TempRoot>();
    win16::ClearFaults();
    ReleaseModel();
    InstallRecordingDriver();
}

void SongTest::TearDown() {
    win16::ClearFaults();
    // Released before the counts below, so that they show only blocks the model no longer reaches.
    ReleaseModel();
    EXPECT_EQ(win16::LiveBlocks(), 0u) << "blocks left behind";
    EXPECT_EQ(win16::LockedBlocks(), 0u) << "blocks left locked";
    EXPECT_EQ(win16::OpenFiles(), 0u) << "files left open";
    root.reset();
}

HFILE SongTest::OpenSong(const fixtures::Bytes& bytes, const char* dosPath) {
    root->WriteFile(dosPath, bytes);
    HFILE file = _lopen(dosPath, READ);
    if (file == HFILE_ERROR) {
        return HFILE_ERROR;
    }
    SongType = IdentifySongFile(file);
    // IdentifySongFile has already closed a refused file, so nothing is closed here.
    return SongType == NotASong ? HFILE_ERROR : file;
}

ErrorCode SongTest::Load(const fixtures::Bytes& bytes) {
    HFILE file = OpenSong(bytes);
    if (file == HFILE_ERROR) {
        ADD_FAILURE() << "the song does not open as a song";
        return ErrorCantOpenSong;
    }
    // The model stays loaded whatever the result, for the test to inspect and release.
    ErrorCode result = LoadSong(file, AnnounceTrack);
    _lclose(file);
    return result;
}

void SongTest::ConfigureSong(const char* value) {
    WritePrivateProfileString("Kadenzo", "SONG", value, "CONTROL.INI");
}
