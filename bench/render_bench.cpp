// kadenzo-render side by side with FluidSynth's own file renderer, on the same song and
// SoundFont: wall time (the benchmark's time) and peak memory (the peak_rss_kib counter, from
// /usr/bin/time -v), and kadenzo-render of a dense generated song of a million events into a
// Standard MIDI File, in events per second. Each run starts a fresh process, as a user would.
//
// K3_BENCH_SOUNDFONT names another SoundFont (default: the system's default-GM.sf2).
#include "fixtures/song_builders.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Five minutes of music whose notes outlast the fixture's tempo map, so that both renderers end
// the song at the same moment (FluidSynth plays to the end of the longest track, the program to
// the last note).
constexpr uint32_t WaveSongEvents = 40'000;
constexpr uint32_t DenseSongEvents = 1'000'000;

fs::path WorkFolder() {
    static const fs::path folder = [] {
        const fs::path f = fs::temp_directory_path() / "kadenzo-render-bench";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

std::string SongFile(const char* name, uint32_t events) {
    const fs::path path = WorkFolder() / name;
    if (!fs::exists(path)) {
        const fixtures::Bytes bytes = fixtures::LargeMidiSong(8, events);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    return path.string();
}

std::string Renderer() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "kadenzo-render").string();
}

std::string SoundFont() {
    const char* chosen = std::getenv("K3_BENCH_SOUNDFONT");
    return chosen != nullptr ? chosen : "/usr/share/sounds/sf2/default-GM.sf2";
}

// Runs the command under /usr/bin/time -v; the peak resident set in KiB, or -1 on failure.
long RunMeasured(const std::vector<std::string>& command) {
    const std::string report = (WorkFolder() / "time.txt").string();
    std::vector<std::string> args = {"/usr/bin/time", "-v", "-o", report};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    std::ifstream in(report);
    std::string line;
    const std::string key = "Maximum resident set size (kbytes): ";
    while (std::getline(in, line)) {
        if (const std::size_t at = line.find(key); at != std::string::npos) {
            return std::stol(line.substr(at + key.size()));
        }
    }
    return -1;
}

// WAV outputs also report how many seconds of audio they hold, since the two renderers need not
// end a song at the same moment.
void Measure(benchmark::State& state, const std::vector<std::string>& command,
             double eventsPerRun = 0, const std::string& wave = {}) {
    long peak = 0;
    for (auto _ : state) {
        peak = RunMeasured(command);
        if (peak < 0) {
            state.SkipWithError("the command failed or /usr/bin/time is missing");
            return;
        }
    }
    state.counters["peak_rss_kib"] = static_cast<double>(peak);
    if (!wave.empty()) {
        constexpr double BytesPerSecond = 44100.0 * 4; // 16-bit stereo
        state.counters["audio_seconds"] =
            static_cast<double>(fs::file_size(wave) - 44) / BytesPerSecond;
    }
    if (eventsPerRun > 0) {
        state.counters["events_per_second"] = benchmark::Counter(
            eventsPerRun * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
}

void KadenzoRenderToWave(benchmark::State& state) {
    const std::string wave = (WorkFolder() / "kadenzo.wav").string();
    Measure(state,
            {Renderer(), "--quiet", "--soundfont", SoundFont(),
             SongFile("wave-song.mid", WaveSongEvents), wave},
            0, wave);
}

void FluidsynthToWave(benchmark::State& state) {
    const std::string wave = (WorkFolder() / "fluidsynth.wav").string();
    Measure(state,
            {"/usr/bin/fluidsynth", "-n", "-i", "-q", "-r", "44100", "-F", wave, SoundFont(),
             SongFile("wave-song.mid", WaveSongEvents)},
            0, wave);
}

void KadenzoRenderDenseSongToMidi(benchmark::State& state) {
    Measure(state,
            {Renderer(), "--quiet", "--max-minutes", "100000",
             SongFile("dense-song.mid", DenseSongEvents), (WorkFolder() / "dense.mid").string()},
            DenseSongEvents);
}

} // namespace

BENCHMARK(KadenzoRenderToWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(FluidsynthToWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(KadenzoRenderDenseSongToMidi)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
