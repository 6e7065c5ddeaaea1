// Setup's first open with many installed hacks: the scan that makes a saver file for each, in a
// fresh Windows directory (the first open) and again with nothing to change (every open after),
// over 22, 120 and 245 hacks of our own (scripts standing in for them, as in the tests). Debian's
// xscreensaver-data brings 22 hacks, with xscreensaver-data-extra about 245.
#include "fixtures/temp_root.h"
#include "savers/hack_savers.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct HackInstallation {
    explicit HackInstallation(int count) {
        folders.programs = root.Folder() + "/hacks";
        folders.settings = root.Folder() + "/config";
        fs::create_directories(folders.programs);
        fs::create_directories(folders.settings);
        for (int i = 0; i < count; ++i) {
            const std::string name = "hack" + std::to_string(i);
            std::ofstream(folders.settings + "/" + name + ".xml")
                << "<?xml version=\"1.0\"?>\n<screensaver name=\"" << name << "\" _label=\"Hack "
                << i << "\">\n  <command arg=\"--root\"/>\n</screensaver>\n";
            const std::string program = folders.programs + "/" + name;
            std::ofstream(program) << "#!/bin/sh\nexit 0\n";
            fs::permissions(program, fs::perms::owner_all);
        }
    }
    TempRoot root;
    win16::HackFolders folders;
};

void FirstOpen(benchmark::State& state) {
    HackInstallation hacks(static_cast<int>(state.range(0)));
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string windows = hacks.root.Folder() + "/windows" + std::to_string(run++);
        fs::create_directories(windows);
        state.ResumeTiming();
        const win16::HackSaverReport report = win16::SyncHackSavers(windows, hacks.folders);
        benchmark::DoNotOptimize(report.written.size());
    }
}
BENCHMARK(FirstOpen)->Arg(22)->Arg(120)->Arg(245)->Unit(benchmark::kMillisecond)->Iterations(5);

void LaterOpen(benchmark::State& state) {
    HackInstallation hacks(static_cast<int>(state.range(0)));
    const std::string windows = hacks.root.Folder() + "/windows";
    fs::create_directories(windows);
    (void)win16::SyncHackSavers(windows, hacks.folders);
    std::size_t written = 0;
    for (auto _ : state) {
        written += win16::SyncHackSavers(windows, hacks.folders).written.size();
    }
    state.counters["written"] = static_cast<double>(written);
}
BENCHMARK(LaterOpen)->Arg(22)->Arg(120)->Arg(245)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
