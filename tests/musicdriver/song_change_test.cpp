// Songs one after another through the WAV output, as the driver plays them: each song sounds as
// it sounds alone whatever came before it, a stop leaves nothing behind, and neither a stop nor
// a change of song clicks.
#include "mixer.h"
#include "synth.h"
#include "wave_reader.h"
#include "wave_sink.h"

#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint64_t Second = k3::SynthRate;

struct Timed {
    uint64_t frame; // from the song's start
    k3::MidiMessage message;
};

struct Song {
    std::vector<Timed> messages;
    uint64_t length; // frames until the stop
};

// Plays the songs in turn into song-1.wav, song-2.wav, ... as the driver does: prepare, begin,
// the messages on their frames, the stop, the end.
std::vector<Wave> Play(const TempFolder& folder, const std::vector<Song>& songs,
                       k3::SampleLoading loading = k3::SampleLoading::WhenChosen,
                       const std::string& soundFont = TestSoundFont()) {
    const k3::SynthOptions options{soundFont, 0.5, loading};
    std::vector<Wave> waves;
    {
        k3::WaveSink sink(k3::Synth::Create(options), options, (folder / "song-*.wav").string());
        uint64_t now = 0;
        for (const Song& song : songs) {
            const uint64_t origin = sink.PrepareSong(now);
            sink.BeginSong();
            for (const Timed& t : song.messages) {
                sink.Message(origin + t.frame, 0, t.message);
            }
            now = origin + song.length;
            sink.RenderTo(now);
            sink.Silence(now);
            sink.EndSong();
        }
        EXPECT_TRUE(sink.Close());
    }
    for (std::size_t i = 1; i <= songs.size(); ++i) {
        waves.push_back(ReadWave((folder / ("song-" + std::to_string(i) + ".wav")).string()));
    }
    return waves;
}

// How far `b` is from `a`, relative to `a`'s energy, in dB (-inf when they are equal).
double ResidualDb(const Wave& a, const Wave& b) {
    double energy = 0;
    double difference = 0;
    const std::size_t n = std::max(a.samples.size(), b.samples.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double x = i < a.samples.size() ? a.samples[i] : 0;
        const double y = i < b.samples.size() ? b.samples[i] : 0;
        energy += x * x;
        difference += (x - y) * (x - y);
    }
    return 10 * std::log10(difference / energy);
}

int MaxStep(const Wave& wave, std::size_t fromFrame, std::size_t toFrame) {
    int step = 0;
    for (std::size_t i = std::max<std::size_t>(fromFrame, 1) * 2;
         i < std::min(toFrame * 2, wave.samples.size()); ++i) {
        step = std::max(step, std::abs(wave.samples[i] - wave.samples[i - 2]));
    }
    return step;
}

k3::MidiMessage Cc(uint8_t control, uint8_t value) {
    return {0xB0, control, value};
}

// B plays one note on channel 0 and sets nothing, as in the playlist where A's state was heard
// in B: whatever A leaves on that channel would change it.
const Song B = {{{0, {0x90, 69, 100}}, {Second / 2, {0x90, 69, 0}}}, 3 * Second / 2};

} // namespace

TEST(SongChange, EachSongSoundsAsItDoesAloneWhateverTheSongBeforeLeft) {
    ASSERT_FALSE(TestSoundFont().empty()) << "no General MIDI SoundFont installed";
    const TempFolder alone("k3-alone");
    const std::vector<Wave> reference = Play(alone, {B});
    ASSERT_EQ(reference[0].error, "");
    ASSERT_GT(reference[0].Frames(), Second);

    // Each A sets its leftover on channel 0 with a note sounding, and is stopped mid-note.
    const k3::MidiMessage noteOn{0x90, 60, 100};
    const struct Row {
        const char* leftover;
        std::vector<k3::MidiMessage> messages;
    } rows[] = {
        {"program", {{0xC0, 40, 0}, noteOn}},
        {"bank", {Cc(0, 8), Cc(32, 1), {0xC0, 16, 0}, noteOn}},
        {"bend and its range",
         {Cc(101, 0), Cc(100, 0), Cc(6, 24), Cc(38, 0), {0xE0, 127, 127}, noteOn}},
        {"volume", {Cc(7, 30), noteOn}},
        {"pan", {Cc(10, 0), noteOn}},
        {"expression", {Cc(11, 20), noteOn}},
        {"modulation", {Cc(1, 127), noteOn}},
        {"sustain held", {Cc(64, 127), noteOn, {0x90, 60, 0}}},
        {"a note left on", {noteOn, {0x90, 64, 100}}},
        {"reverb and chorus sends", {Cc(91, 127), Cc(93, 127), noteOn}},
    };
    for (const Row& row : rows) {
        Song a{{}, Second / 2};
        for (const k3::MidiMessage& m : row.messages) {
            a.messages.push_back({0, m});
        }
        const TempFolder after("k3-after");
        const std::vector<Wave> waves = Play(after, {a, B});
        ASSERT_EQ(waves[1].error, "") << row.leftover;
        EXPECT_LE(ResidualDb(reference[0], waves[1]), -60.0) << "B after A's " << row.leftover;
    }
    const TempFolder twice("k3-twice");
    const std::vector<Wave> waves = Play(twice, {B, B});
    EXPECT_LE(ResidualDb(reference[0], waves[1]), -60.0) << "B after B";
}

TEST(SongChange, AStopLeavesNothingAndNeitherAStopNorANewSongClicks) {
    ASSERT_FALSE(TestSoundFont().empty()) << "no General MIDI SoundFont installed";
    // An organ chord held loud: a waveform that never dies away, whose own steps are small, so
    // that a cut would stand out, with reverb behind it.
    const Song organ = {{{0, {0xC0, 19, 0}},
                         {0, {0x90, 48, 127}},
                         {0, {0x90, 55, 127}},
                         {0, {0x90, 60, 127}},
                         {0, Cc(91, 127)}},
                        Second};
    const TempFolder folder("k3-stop");
    const std::vector<Wave> waves = Play(folder, {organ, organ});
    for (const Wave& wave : waves) {
        ASSERT_EQ(wave.error, "");
        const std::size_t stop = Second;
        const int own = MaxStep(wave, stop / 2, stop);
        ASSERT_GT(own, 100) << "the organ is not heard";
        EXPECT_LE(MaxStep(wave, stop - 64, wave.Frames()), own) << "the stop clicks";
        EXPECT_EQ(wave.Frames(), stop + k3::Mixer::SilenceFrames)
            << "the file ends once the fade has been let out";
        int after = 0;
        for (std::size_t i = (stop + k3::Mixer::SilenceFrames - 1) * 2; i < wave.samples.size();
             ++i) {
            after = std::max(after, std::abs(int(wave.samples[i])));
        }
        EXPECT_LE(after, 1) << "sound left after the fade";
        EXPECT_LE(MaxStep(wave, 0, 64), own) << "the song's start clicks";
    }

    // In one file, the second song follows the first without a step larger than the music's.
    const TempFolder one("k3-one");
    {
        const k3::SynthOptions options{TestSoundFont(), 0.5};
        k3::WaveSink sink(k3::Synth::Create(options), options, (one / "all.wav").string());
        uint64_t now = 0;
        for (int song = 0; song < 2; ++song) {
            // A new song over one that still plays, as StartPlay without a stop.
            const uint64_t origin = sink.PrepareSong(now);
            sink.BeginSong();
            for (const Timed& t : organ.messages) {
                sink.Message(origin + t.frame, 0, t.message);
            }
            now = origin + organ.length;
            sink.RenderTo(now);
        }
        sink.Silence(now);
        sink.RenderTo(now + Second); // 500 ms and more after the stop
        EXPECT_TRUE(sink.Close());
    }
    const Wave all = ReadWave((one / "all.wav").string());
    ASSERT_EQ(all.error, "");
    const int own = MaxStep(all, Second / 2, Second);
    EXPECT_LE(MaxStep(all, Second, 2 * Second + k3::Mixer::SilenceFrames), own)
        << "the change of song clicks";
    const std::size_t halfSecondAfter = all.Frames() - Second / 2;
    int energy = 0;
    for (std::size_t i = halfSecondAfter * 2; i < all.samples.size(); ++i) {
        energy = std::max(energy, std::abs(int(all.samples[i])));
    }
    EXPECT_EQ(energy, 0) << "sound 500 ms after the stop";
}

// With the SoundFont the driver plays by default. (With TimGM6mb, FluidSynth 2.3 renders one of
// its drum kits' samples differently when they are loaded on demand, -19 dB from the whole load.)
TEST(SongChange, LoadingSamplesWhenChosenRendersAsLoadingThemAll) {
    const std::string soundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    if (!std::filesystem::exists(soundFont)) {
        GTEST_SKIP() << "no " << soundFont;
    }
    // Programs on several channels, chosen before and during the song, drums included.
    Song song{{}, 3 * Second};
    const uint8_t programs[] = {0, 24, 40, 56, 73};
    for (int i = 0; i < 40; ++i) {
        const uint8_t channel = static_cast<uint8_t>(i % 5 == 4 ? 9 : i % 5);
        const uint64_t at = static_cast<uint64_t>(i) * Second / 16;
        if (i % 8 == 0 && channel != 9) {
            song.messages.push_back(
                {at, {static_cast<uint8_t>(0xC0 | channel), programs[i / 8 % 5], 0}});
        }
        const uint8_t note = static_cast<uint8_t>(channel == 9 ? 36 + i % 12 : 48 + i % 24);
        song.messages.push_back({at, {static_cast<uint8_t>(0x90 | channel), note, 100}});
        song.messages.push_back({at + Second / 8, {static_cast<uint8_t>(0x90 | channel), note, 0}});
    }
    std::stable_sort(song.messages.begin(), song.messages.end(),
                     [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    const TempFolder chosen("k3-chosen");
    const TempFolder whole("k3-whole");
    const std::vector<Wave> a = Play(chosen, {song}, k3::SampleLoading::WhenChosen, soundFont);
    const std::vector<Wave> b = Play(whole, {song}, k3::SampleLoading::AllAtOnce, soundFont);
    ASSERT_EQ(a[0].error, "");
    ASSERT_EQ(b[0].error, "");
    EXPECT_LE(ResidualDb(b[0], a[0]), -90.0);
}
