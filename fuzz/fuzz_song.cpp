#include "fuzz_song.h"

#include "driver/music_driver.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "playback/playback.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "songfiles/song_model.h"
#include "songfiles/tempo_meter_lists.h"
#include "songfiles/track_readers.h"
#include "win16.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// The harness links the song code without the screen-saver library: this is the name that a
// song's problem line starts with.
char szAppName[40] = "kadenzo-fuzz";

// The harness plays the song as the saver's shell would, so it owns the shell's window handle.
HWND SaverWindow;

namespace {

constexpr const char* InputPath = "C:\\KADENZO3\\INPUT.BIN";
// Reading one song to its end may take this many refills at most before the run counts as
// a hang: every refill that yields events consumes track bytes.
constexpr unsigned MaxRefills = 1u << 22;

DWORD IgnoreSetupTrack(HWND, BYTE, BYTE, BYTE, BYTE, BYTE) {
    return 0x00010000;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "song fuzz: %s\n", what);
    std::abort();
}

// Songs a playlist's entries can name, written once.
void WritePlaylistTargets(const TempRoot& root) {
    using namespace fixtures;
    root.WriteFile("C:\\KADENZO3\\A.MID",
                   MidiFile(1, 96,
                            {MidiTrack().Tempo(0, 600000).EndOfTrack().body(),
                             MidiTrack().NoteOn(0, 0, 60, 64).NoteOff(96, 0, 60).body()}));
    root.WriteFile("C:\\KADENZO3\\B.CMP",
                   ComposerFile({ComposerTrack({}, std::vector<ComposerRecord>(3))}));
    root.WriteFile("C:\\KADENZO3\\C.TDK",
                   TapedeckFile({TapedeckTrack({}, std::vector<TapedeckRecord>(3))}));
}

TempRoot& Root() {
    static std::unique_ptr<TempRoot> root = [] {
        auto made = std::make_unique<TempRoot>();
        SaverWindow = 1; // the window the loader names to the driver, as the saver's would be
        WritePlaylistTargets(*made);
        WritePrivateProfileString("Kadenzo", "SONG", InputPath, "CONTROL.INI");
        DriverEntryPoints[driver_abi::OrdSetupTrack] = reinterpret_cast<FARPROC>(&IgnoreSetupTrack);
        return made;
    }();
    return *root;
}

// Looks at every byte the window claims to hold, so that a window larger than its block shows.
void CheckWindow(const TrackSlot& slot, std::size_t recordSize) {
    if (slot.eventCount > WindowEvents) {
        Fail("a window holds more than 100 events");
    }
    if (slot.eventCount == 0 || slot.hEvents == 0) {
        return;
    }
    if (GlobalSize(slot.hEvents) < slot.eventCount * recordSize) {
        Fail("a window holds more events than its block");
    }
    const void* events = GlobalLock(slot.hEvents);
    if (events == nullptr) {
        Fail("a window's block does not lock");
    }
    std::vector<uint8_t> copy(slot.eventCount * recordSize);
    std::memcpy(copy.data(), events, copy.size());
    GlobalUnlock(slot.hEvents);
}

// False when a reader met a defect before the end of a track.
bool DrainTracks(HFILE file) {
    bool midi = SongType <= SongMidiLast;
    auto reader = midi                       ? ReadMidiWindow
                  : SongType == SongComposer ? ReadComposerWindow
                                             : ReadTapedeckWindow;
    std::size_t recordSize = midi ? sizeof(MidiEvent) : sizeof(NoteEvent);
    unsigned refills = 0;
    for (uint16_t t = 0; t < trackCount; ++t) {
        TrackSlot& slot = TrackTable[t];
        CheckWindow(slot, recordSize);
        while (slot.bytesLeft != 0 && slot.eventCount != 0) {
            if (++refills > MaxRefills) {
                Fail("a track does not come to an end");
            }
            if (reader(t, file) != NoError) {
                return false; // the song ends here, as playback would end it
            }
            CheckWindow(slot, recordSize);
        }
    }
    return true;
}

} // namespace

void WriteSongInput(const uint8_t* data, std::size_t size, const char* magic) {
    TempRoot& root = Root();
    std::vector<uint8_t> bytes(data, data + size);
    if (magic != nullptr) {
        for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(magic[i]);
        }
    }
    root.WriteFile(InputPath, bytes);
}

bool FuzzSongFile(const uint8_t* data, std::size_t size, const char* magic, int songs) {
    WriteSongInput(data, size, magic);
    PlaylistIndex = 0;
    bool allLoaded = true;
    for (int song = 0; song < songs; ++song) {
        HFILE file = OpenConfiguredSong(ReportSongProblem);
        if (file == HFILE_ERROR) {
            allLoaded = false;
            break;
        }
        const ErrorCode loaded = LoadSong(file, AnnounceTrack);
        allLoaded = allLoaded && loaded == NoError;
        if (loaded == NoError) {
            if (tempoCount == 0 || meterCount == 0) {
                Fail("a loaded song lacks a tempo or a meter");
            }
            allLoaded = DrainTracks(file) && allLoaded;
        }
        _lclose(file);
        ReleaseSongModel();
        if (win16::LiveBlocks() != 0 || win16::LockedBlocks() != 0) {
            Fail("a memory block outlived its song");
        }
        if (win16::OpenFiles() != 0) {
            Fail("a file was left open");
        }
    }
    return allLoaded;
}
