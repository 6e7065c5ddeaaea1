// The WAV output gathers the messages of each 64-frame block and hands them to the synth at the
// block's start, where it once rendered up to every message's own frame before applying it.
// Both must give the same file, sample for sample: FluidSynth applies a message at the start of
// its next block either way. The split render is driven here through the same sink, by asking
// it to render up to each message's frame before the next message comes.
#include "fixtures/temp_folder.h"
#include "sink.h"
#include "synth.h"
#include "wave_reader.h"
#include "wave_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Timed {
    uint64_t frame;
    k3::MidiMessage message;
};

// Two seconds as dense as a song gets: chords whose notes fall in one block, notes on a block's
// first frame and on the frames either side of it, a pitch-bend and aftertouch stream on every
// few frames, and program changes between.
std::vector<Timed> DenseSong() {
    std::vector<Timed> song;
    uint64_t frame = 0;
    for (unsigned i = 0; i < 240; ++i) {
        const uint8_t channel = i % 3 == 2 ? 9 : i % 3;
        const uint8_t note = static_cast<uint8_t>(36 + (i * 11) % 60);
        if (i % 40 == 0) {
            song.push_back({frame, {uint8_t(0xC0 | channel), uint8_t(i % 128), 0}});
        }
        song.push_back({frame, {uint8_t(0x90 | channel), note, 100}});
        song.push_back({frame + 1, {uint8_t(0x90 | channel), uint8_t(note + 4), 80}});
        song.push_back({frame + 5, {uint8_t(0xD0 | channel), uint8_t(i % 100), 0}});
        song.push_back(
            {frame + 9, {uint8_t(0xE0 | channel), uint8_t(i % 128), uint8_t(64 + i % 8)}});
        song.push_back({frame + 9, {uint8_t(0xA0 | channel), note, uint8_t(i % 90)}});
        song.push_back({frame + 300, {uint8_t(0x80 | channel), note, 0}});
        song.push_back({frame + 300, {uint8_t(0x90 | channel), uint8_t(note + 4), 0}});
        // Steps that land on, just before and just after block starts in turn.
        frame += k3::SynthBlock * (1 + i % 4) + (i % 3 == 0 ? 0 : i % 3 == 1 ? 63 : 1);
    }
    std::stable_sort(song.begin(), song.end(),
                     [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    return song;
}

enum class Render { Gathered, SplitAtEveryMessage };

std::vector<int16_t> RenderSong(const std::string& soundFont, int threads, Render how,
                                const std::string& path) {
    const k3::SynthOptions options{soundFont, 0.5, k3::SampleLoading::WhenChosen, threads};
    k3::WaveSink sink(k3::Synth::Create(options), options, path);
    constexpr uint64_t Start = 1000; // a song's first block need not start on a multiple of 64
    sink.PrepareSong(Start);
    sink.BeginSong();
    uint64_t last = 0;
    for (const Timed& t : DenseSong()) {
        sink.Message(Start + t.frame, 0, t.message);
        if (how == Render::SplitAtEveryMessage) {
            sink.RenderTo(Start + t.frame);
        }
        last = Start + t.frame;
    }
    sink.RenderTo(last + k3::SynthRate / 2);
    sink.Silence(last + k3::SynthRate / 2);
    sink.EndSong();
    EXPECT_TRUE(sink.Close());
    Wave wave = ReadWave(path);
    EXPECT_EQ(wave.error, "");
    return wave.samples;
}

} // namespace

TEST(WaveSink, GatheredMessagesRenderTheSameSamplesAsARenderSplitAtEachMessage) {
    const std::string soundFont = TestSoundFont();
    ASSERT_FALSE(soundFont.empty()) << "no General MIDI SoundFont installed";
    const TempFolder folder("k3-gathered");
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const std::vector<int16_t> split = RenderSong(
            soundFont, threads, Render::SplitAtEveryMessage, (folder / "split.wav").string());
        const std::vector<int16_t> gathered =
            RenderSong(soundFont, threads, Render::Gathered, (folder / "gathered.wav").string());
        ASSERT_GT(split.size(), 2u * k3::SynthRate);
        ASSERT_EQ(gathered.size(), split.size());
        std::size_t differ = 0;
        std::size_t first = split.size();
        for (std::size_t i = 0; i < split.size(); ++i) {
            if (gathered[i] != split[i]) {
                first = std::min(first, i);
                ++differ;
            }
        }
        EXPECT_EQ(differ, 0u) << "first at frame " << first / 2;
    }
}
