// Loads a large generated Standard MIDI song (16 tracks and a tempo map) and drains every track
// through the reader, window by window, as playback would. Reports decoded events per second and
// the peak number and bytes of live memory blocks, which the windows bound whatever the length:
// compare the two song lengths.
#include "driver/music_driver.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "playback/playback.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "songfiles/song_model.h"
#include "songfiles/track_readers.h"
#include "win16.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

constexpr uint16_t Tracks = 16;

DWORD IgnoreSetupTrack(HWND, BYTE, BYTE, BYTE, BYTE, BYTE) {
    return 0x00010000;
}

TempRoot& Root() {
    static std::unique_ptr<TempRoot> root = [] {
        auto made = std::make_unique<TempRoot>();
        DriverEntryPoints[driver_abi::OrdSetupTrack] = reinterpret_cast<FARPROC>(&IgnoreSetupTrack);
        return made;
    }();
    return *root;
}

// The song of that many events, written once per length.
std::string SongOf(uint32_t events) {
    static std::map<uint32_t, std::string> written;
    auto found = written.find(events);
    if (found != written.end()) {
        return found->second;
    }
    std::string path = "C:\\KADENZO3\\LARGE" + std::to_string(events) + ".MID";
    Root().WriteFile(path.c_str(), fixtures::LargeMidiSong(Tracks, events));
    return written[events] = path;
}

// Loads the song and reads every track to its end; the number of events decoded.
uint64_t LoadAndDrain(const std::string& path, benchmark::State& state) {
    HFILE file = _lopen(path.c_str(), READ);
    SongType = IdentifySongFile(file);
    if (SongType == NotASong || LoadSong(file, AnnounceTrack) != NoError) {
        state.SkipWithError("the song does not load");
        return 0;
    }
    uint64_t events = 0;
    for (uint16_t t = 0; t < trackCount; ++t) {
        TrackSlot& slot = TrackTable[t];
        events += slot.eventCount;
        while (slot.bytesLeft != 0) {
            if (ReadMidiWindow(t, file) != NoError) {
                state.SkipWithError("a refill failed");
                break;
            }
            events += slot.eventCount;
        }
    }
    _lclose(file);
    ReleaseSongModel();
    return events;
}

void BM_LoadAndDrainMidi(benchmark::State& state) {
    std::string path = SongOf(static_cast<uint32_t>(state.range(0)));
    uint64_t events = 0;
    win16::ResetPeaks();
    for (auto _ : state) {
        events += LoadAndDrain(path, state);
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["peak_blocks"] = win16::PeakLiveBlocks();
    state.counters["peak_block_bytes"] = static_cast<double>(win16::PeakLiveBlockBytes());
}

} // namespace

BENCHMARK(BM_LoadAndDrainMidi)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
