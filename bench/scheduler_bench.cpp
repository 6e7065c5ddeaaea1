// Streams a large generated song of each kind through ScheduleEvents into an in-process driver
// that takes every record, and reports the records handed over per second. Each iteration loads
// the song afresh, so the figure includes every window refill from the file.
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"

#include "driver/music_driver.h"
#include "k3/driver_abi.h"
#include "playback/playback.h"
#include "playback/scheduler.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "win16.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Shared by both queue stubs and read by StreamSong, since the driver entry points have no
// argument that could carry a counter.
uint64_t recordsQueued;

DWORD Nothing() {
    return 0;
}
// Zero means there is room, so the scheduler is not held back by a full queue.
DWORD NeverFull() {
    return 0;
}
DWORD TakeEvent(HWND, DWORD, WORD) {
    ++recordsQueued;
    return 0;
}
DWORD TakeConductor(HWND, DWORD) {
    ++recordsQueued;
    return 0;
}
DWORD IgnoreSetup(HWND, BYTE, BYTE, BYTE, BYTE, BYTE) {
    return 0;
}

// Every slot gets a stub first, so an entry the song code calls beyond the five named below still
// lands on a function returning 0.
void InstallAcceptingDriver() {
    using namespace driver_abi;
    for (FARPROC& entry : DriverEntryPoints) {
        entry = reinterpret_cast<FARPROC>(&Nothing);
    }
    DriverEntryPoints[OrdEventQueueFull] = reinterpret_cast<FARPROC>(&NeverFull);
    DriverEntryPoints[OrdConductorQueueFull] = reinterpret_cast<FARPROC>(&NeverFull);
    DriverEntryPoints[OrdQueueEvent] = reinterpret_cast<FARPROC>(&TakeEvent);
    DriverEntryPoints[OrdQueueConductor] = reinterpret_cast<FARPROC>(&TakeConductor);
    DriverEntryPoints[OrdSetupTrack] = reinterpret_cast<FARPROC>(&IgnoreSetup);
}

// The folder is made on the first call, but the driver table is filled again on each call.
TempRoot& Root() {
    static TempRoot root;
    InstallAcceptingDriver();
    return root;
}

constexpr uint16_t BenchTracks = 16;
constexpr uint32_t BenchEvents = 200000;

// The file is written before the timed loop. kind must match the format that build produces,
// because nothing here identifies the file.
void StreamSong(benchmark::State& state, int16_t kind, const char* dosPath,
                fixtures::Bytes (*build)(uint16_t, uint32_t)) {
    Root().WriteFile(dosPath, build(BenchTracks, BenchEvents));
    std::strcpy(SongPath, dosPath);
    uint64_t total = 0;
    for (auto _ : state) {
        SongType = kind;
        SongClock = 0;
        // Set again for each pass, because a pass that succeeds ends with it at 0.
        StreamingActive = 1;
        NoteOffCount = 0;
        HFILE file = _lopen(SongPath, READ);
        const ErrorCode loaded = LoadSong(file, AnnounceTrack);
        // Closed before ScheduleEvents starts, so the refills cannot use this handle.
        _lclose(file);
        // Cleared after loading, so only records queued by ScheduleEvents count.
        recordsQueued = 0;
        const ErrorCode streamed = loaded == NoError ? ScheduleEvents() : loaded;
        // Runs before the check below, so a failed pass releases its song too.
        ReleaseSongModel();
        // NoError alone is not enough: a stream that still counts as active has not reached its
        // end.
        if (streamed != NoError || StreamingActive != 0) {
            state.SkipWithError("the song did not stream to its end");
            return;
        }
        total += recordsQueued;
    }
    // The rate divides the sum over all passes by the elapsed time: 400,000 records in 0.5 s show
    // as 800,000 per second.
    state.counters["records"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

void BM_StandardMidi(benchmark::State& state) {
    StreamSong(state, SongMidiFormat1, "C:\\KADENZO3\\BENCH.MID", &fixtures::LargeMidiSong);
}
void BM_Composer(benchmark::State& state) {
    StreamSong(state, SongComposer, "C:\\KADENZO3\\BENCH.CMP", &fixtures::LargeComposerSong);
}
void BM_Tapedeck(benchmark::State& state) {
    StreamSong(state, SongTapedeck, "C:\\KADENZO3\\BENCH.TDK", &fixtures::LargeTapedeckSong);
}

} // namespace

BENCHMARK(BM_StandardMidi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Composer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tapedeck)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
