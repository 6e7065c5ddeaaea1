#include "fixtures/font_builders.h"
#include "fixtures/problem_lines.h"
#include "fixtures/special_files.h"
#include "k3/note_feed.h"
#include "live_sink.h"
#include "sequencer.h"
#include "song_stream.h"
#include "synth.h"
#include "wave_reader.h"
#include "wave_sink.h"

#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__)
// FluidSynth keeps an OpenMP thread pool of its own; libgomp is not built for ThreadSanitizer,
// whose reports from inside it are about that pool, not about our two threads.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libgomp.so.1\nrace:libgomp.so.1\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// Reading a DLS font, libinstpatch keeps a few bytes of glib memory that it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libinstpatch-1.0.so\n";
}
#endif

namespace {

// The exact frame of a tick under the items' tempi (100 bpm before the first), as a fraction
// computed in long double: good to far below a frame for these songs.
long double ExactFrame(const std::vector<StreamItem>& items, uint64_t tick) {
    long double frame = 0;
    uint64_t at = 0;
    long double bpm = 100;
    for (const StreamItem& item : items) {
        if (item.tick > tick) {
            break;
        }
        if (item.kind == StreamItem::Tempo) {
            frame += (item.tick - at) * k3::SynthRate / (2 * bpm);
            at = item.tick;
            bpm = item.a;
        }
    }
    return frame + (tick - at) * k3::SynthRate / (2 * bpm);
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(WaveSink, RenderIsAudibleAndAsLongAsItsTempoMap) {
    const std::string soundFont = TestSoundFont();
    ASSERT_FALSE(soundFont.empty()) << "no General MIDI SoundFont installed";
    const TempFolder folder("k3-wave");
    const std::string path = (folder / "song.wav").string();

    // Silence first, so that the first note's onset can be found.
    std::vector<StreamItem> items = {{StreamItem::Tempo, 0, 100, 0, 0},
                                     {StreamItem::Channel, 0, 0xC0, 0, 0}};
    for (const StreamItem& item : GeneratedSong(400)) {
        StreamItem shifted = item;
        shifted.tick += 120;
        items.push_back(shifted);
    }
    const std::vector<RecordPair> pairs = PairsOf(items);
    unsigned tempoChanges = 0;
    for (const StreamItem& item : items) {
        tempoChanges += item.kind == StreamItem::Tempo;
    }

    uint64_t endFrame = 0;
    {
        std::unique_ptr<k3::Synth> synth = k3::Synth::Create({soundFont, 0.5});
        ASSERT_TRUE(synth);
        k3::WaveSink sink(std::move(synth), {soundFont, 0.5}, path);
        k3::Sequencer sequencer(k3::SynthRate);
        sink.BeginSong();
        sequencer.Start(0, {});
        for (std::size_t next = 0;;) {
            while (next < pairs.size() && !sequencer.EventQueueFull()) {
                sequencer.QueueEvent(pairs[next].track, 1);
                sequencer.QueueConductor(pairs[next].conductor);
                ++next;
            }
            const uint64_t target = sink.RenderedFrame() + k3::SynthRate / 10;
            sequencer.Advance(target, sink);
            if (sequencer.Ended()) {
                break;
            }
            sink.RenderTo(target);
        }
        endFrame = sequencer.EndFrame();
        sink.RenderTo(endFrame);
        sink.EndSong();
        ASSERT_TRUE(sink.Close());
    }
    const Wave wave = ReadWave(path);
    ASSERT_EQ(wave.error, "");
    EXPECT_EQ(wave.rate, k3::SynthRate);
    EXPECT_EQ(wave.channels, 2);

    // The length is the tempo map's: exact here, where the test renders to the end frame.
    const long double exactEnd = ExactFrame(items, items.back().tick);
    EXPECT_LE(std::fabs(static_cast<long double>(wave.Frames()) - exactEnd), 1.0L)
        << tempoChanges << " tempo changes";
    EXPECT_GE(wave.Frames(), endFrame);

    // Silent before the first note; sounding within one synth block and its attack after it.
    const std::size_t onset = static_cast<std::size_t>(ExactFrame(items, 120));
    auto loudest = [&](std::size_t from, std::size_t to) {
        int peak = 0;
        for (std::size_t i = from * 2; i < to * 2 && i < wave.samples.size(); ++i) {
            peak = std::max(peak, std::abs(int(wave.samples[i])));
        }
        return peak;
    };
    constexpr int Dither = 2; // FluidSynth dithers its 16-bit output
    EXPECT_LE(loudest(0, onset), Dither) << "sound before the first note";
    EXPECT_GT(loudest(onset, onset + k3::SynthBlock + 441), 100) << "no sound within 10 ms";
    double energy = 0;
    for (int16_t s : wave.samples) {
        energy += double(s) * s;
    }
    EXPECT_GT(std::sqrt(energy / wave.samples.size()), 100.0) << "the render is all but silent";
}

TEST(LiveRenderer, ProgramAndAudioThreadsShareOnlyTheRings) {
    const std::string soundFont = TestSoundFont();
    ASSERT_FALSE(soundFont.empty());
    // The program's thread owns every synth; the audio thread hands each back when it is done.
    std::vector<std::unique_ptr<k3::Synth>> synths;
    auto start = [&](k3::LiveRenderer& renderer, uint64_t frame) {
        synths.push_back(k3::Synth::Create({soundFont, 0.5}));
        ASSERT_TRUE(synths.back());
        const uint64_t aligned = (frame + k3::SynthBlock - 1) / k3::SynthBlock * k3::SynthBlock;
        ASSERT_TRUE(renderer.PostStart(aligned, synths.back().get()));
    };
    auto collect = [&](k3::LiveRenderer& renderer) {
        while (k3::Synth* done = renderer.TakeRetired()) {
            std::erase_if(synths, [done](const auto& s) { return s.get() == done; });
        }
    };
    k3::LiveRenderer renderer;
    start(renderer, 0);
    std::atomic<bool> done{false};
    // The audio thread: blocks of 250 frames, as a sound card might ask for them, so that the
    // renderer has to keep to the synth's 64-frame grid itself.
    std::thread audio([&] {
        std::vector<float> left(250), right(250);
        while (!done.load()) {
            renderer.Render(250, left.data(), right.data());
        }
    });
    // The program's thread: notes just ahead of the audio thread, now and then a stop and a new
    // song, and once a song stopped before it started.
    unsigned posted = 0;
    for (int round = 0; round < 200; ++round) {
        const uint64_t now = renderer.PlayedFrame();
        for (uint8_t i = 0; i < 20 && renderer.HasRoom(); ++i) {
            const uint8_t note = static_cast<uint8_t>(40 + (round + i) % 40);
            posted += renderer.Post(now + i * 32, {0x90, note, 80});
            posted += renderer.Post(now + i * 32 + 500, {0x90, note, 0});
        }
        if (round % 50 == 49) {
            // Cut off and never played, whether or not the ring has room for it.
            static_cast<void>(renderer.Post(now + 10 * k3::SynthRate, {0x90, 60, 100}));
            renderer.CutOff();
            if (round == 99) {
                start(renderer, now + 10 * k3::SynthRate); // cut off before it starts
                renderer.CutOff();
            }
            start(renderer, now + 2000);
        }
        collect(renderer);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    renderer.CutOff();
    // The audio thread runs far ahead of real time, so the wait is bounded by the clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!renderer.Quiet() || !synths.empty()) && std::chrono::steady_clock::now() < deadline) {
        collect(renderer);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    audio.join();
    EXPECT_GT(posted, 1000u);
    EXPECT_TRUE(renderer.Quiet()) << "every message is applied or cut off, and all is silent";
    EXPECT_TRUE(synths.empty()) << synths.size() << " synths were never handed back";
}

// The SoundFont is opened by FluidSynth, which would wait on a FIFO for good and read a device
// as a font: anything but a regular file is refused before it is handed over, at once and with
// the reason.
TEST(Synth, ASoundFontThatIsNoRegularFileIsRefusedAtOnce) {
    std::string folder = (fs::temp_directory_path() / "kadenzo-sf-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    struct Row {
        std::optional<NodeKind> kind; // nullopt: nothing at the path
        const char* reason;
    };
    const Row rows[] = {
        {NodeKind::Fifo, "it is not a regular file"},
        {NodeKind::CharDevice, "it is not a regular file"},
        {NodeKind::Socket, "it is not a regular file"},
        {NodeKind::Directory, "Is a directory"},
        {std::nullopt, "No such file or directory"},
    };
    int number = 0;
    for (const Row& row : rows) {
        std::string path = folder + "/font" + std::to_string(++number) + ".sf2";
        SCOPED_TRACE(row.kind ? NodeKindName(*row.kind) : "nothing");
        if (row.kind) {
            if (std::optional<std::string> why = MakeNode(path, *row.kind)) {
                ASSERT_TRUE(*row.kind == NodeKind::CharDevice && geteuid() != 0) << *why;
                std::printf("row skipped: %s; only root may make a device node\n", why->c_str());
                continue;
            }
        }
        std::unique_ptr<k3::Synth> synth;
        ProblemLines heard;
        bool returned = ReturnsWithoutBlocking(
            [&] {
                synth = k3::Synth::Create({path, 0.5});
            },
            path);
        std::string said = heard.Take();
        EXPECT_TRUE(returned) << "blocked";
        EXPECT_EQ(synth, nullptr);
        EXPECT_NE(said.find("cannot open the SoundFont " + path + ": " + row.reason),
                  std::string::npos)
            << said;
    }
    fs::remove_all(folder);
}

// The fallback's file holds the latest song only, cut at its limit, and is a whole WAV file at
// every song's end; a sink destroyed before Close leaves the file as the last song's end left it.
TEST(WaveSink, TheFallbackKeepsTheLatestSongWithinItsLimit) {
    const std::string soundFont = TestSoundFont();
    ASSERT_FALSE(soundFont.empty()) << "no General MIDI SoundFont installed";
    const TempFolder own("k3-fallback");
    const std::string path = (own / "K3OUT.WAV").string();
    constexpr uint64_t Second = k3::SynthRate;
    const k3::WaveLimits limits{Second * k3::WaveFrameBytes, true};
    {
        k3::WaveSink sink(k3::Synth::Create({soundFont, 0.5}), {soundFont, 0.5}, path, limits);
        const struct {
            uint64_t frames;
            uint64_t kept;
        } songs[] = {{2 * Second, Second}, {3 * Second, Second}, {Second / 2, Second / 2}};
        uint64_t at = 0;
        for (const auto& song : songs) {
            sink.BeginSong();
            sink.Message(at, 0, {0x90, 60, 100});
            at += song.frames;
            ProblemLines heard;
            sink.RenderTo(at);
            const std::string said = heard.Take();
            EXPECT_EQ(said.find("the rest is not written") != std::string::npos,
                      song.kept < song.frames)
                << said;
            sink.Silence(at);
            sink.EndSong();
            const Wave wave = ReadWave(path);
            ASSERT_EQ(wave.error, "");
            EXPECT_EQ(wave.Frames(), song.kept);
            EXPECT_EQ(Listing(own.Path()), std::vector<std::string>{"K3OUT.WAV"});
        }
        sink.BeginSong();
        sink.RenderTo(at + Second / 4);
        EXPECT_EQ(Listing(own.Path()).size(), 2u) << "the next song's file is being written";
    }
    EXPECT_EQ(ReadWave(path).Frames(), Second / 2) << "an unfinished take never replaces one";
    EXPECT_EQ(Listing(own.Path()), std::vector<std::string>{"K3OUT.WAV"});
}

namespace {

// The loudness of the next `frames` frames.
double RenderRms(k3::Synth& synth, int frames) {
    std::vector<int16_t> samples(static_cast<std::size_t>(frames) * 2);
    fluid_synth_write_s16(synth.Handle(), frames, samples.data(), 0, 2, samples.data(), 1, 2);
    double sum = 0;
    for (int16_t sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// A modulator that turns full pressure of the given kind into strong attenuation, so that
// which voice a pressure message reached can be heard.
void SilenceOnFullPressure(k3::Synth& synth, int source) {
    fluid_mod_t* mod = new_fluid_mod();
    fluid_mod_set_source1(
        mod, source, FLUID_MOD_GC | FLUID_MOD_LINEAR | FLUID_MOD_UNIPOLAR | FLUID_MOD_POSITIVE);
    fluid_mod_set_source2(mod, FLUID_MOD_NONE, 0);
    fluid_mod_set_dest(mod, GEN_ATTENUATION);
    fluid_mod_set_amount(mod, 960);
    ASSERT_EQ(fluid_synth_add_default_mod(synth.Handle(), mod, FLUID_SYNTH_ADD), FLUID_OK);
    delete_fluid_mod(mod);
}

} // namespace

// Control change and pitch bend reach the channel they name with the values their data bytes
// make (a bend's 14 bits are data1 low and data2 high); the two pressures reach the channel, and
// for key pressure the key, they name.
TEST(Synth, ControllersBendAndPressuresReachTheirChannels) {
    const std::string soundFont = TestSoundFont();
    ASSERT_FALSE(soundFont.empty()) << "no General MIDI SoundFont installed";
    std::unique_ptr<k3::Synth> synth = k3::Synth::Create({soundFont, 0.5});
    ASSERT_TRUE(synth);
    fluid_synth_t* fluid = synth->Handle();

    struct Row {
        int line;
        k3::MidiMessage message;
        int channel;
        int control; // -1: the pitch bend
        int value;
    };
    const Row rows[] = {
        {1, {0xB2, 7, 33}, 2, 7, 33},
        {2, {0xB2, 7, 33}, 2, 33, 0}, // the data bytes are not swapped
        {3, {0xBF, 10, 127}, 15, 10, 127},
        {4, {0xE3, 0x12, 0x40}, 3, -1, 0x40 << 7 | 0x12},
        {5, {0xE4, 0x7F, 0x7F}, 4, -1, 16383},
        {6, {0xE5, 0x00, 0x00}, 5, -1, 0},
        {7, {0xE5, 0x00, 0x00}, 6, -1, 8192}, // another channel stays centred
    };
    for (const Row& row : rows) {
        synth->Apply(row.message);
        int value = -1;
        if (row.control < 0) {
            ASSERT_EQ(fluid_synth_get_pitch_bend(fluid, row.channel, &value), FLUID_OK);
        } else {
            ASSERT_EQ(fluid_synth_get_cc(fluid, row.channel, row.control, &value), FLUID_OK);
        }
        EXPECT_EQ(value, row.value) << "row " << row.line;
    }

    // Pressures have no getter: a modulator makes full pressure silence a voice. An organ holds
    // its level, so a note's loudness from one stretch to the next shows what reached it.
    SilenceOnFullPressure(*synth, FLUID_MOD_CHANNELPRESSURE);
    SilenceOnFullPressure(*synth, FLUID_MOD_KEYPRESSURE);
    constexpr int Stretch = 4410; // 0.1 s
    struct PressureRow {
        int line;
        k3::MidiMessage pressure;
        bool silences;
    };
    const PressureRow pressures[] = {
        {1, {0xD6, 127, 0}, false},  // another channel
        {2, {0xA5, 61, 127}, false}, // another key
        {3, {0xA6, 60, 127}, false}, // the key on another channel
        {4, {0xD5, 0, 127}, false},  // the value is data1: this is no pressure
        {5, {0xA5, 60, 127}, true},  {6, {0xD5, 127, 0}, true},
    };
    for (const PressureRow& row : pressures) {
        fluid_synth_all_sounds_off(fluid, -1);
        synth->Apply({0xD5, 0, 0});
        synth->Apply({0xA5, 60, 0});
        synth->Apply({0xC5, 19, 0}); // church organ
        synth->Apply({0x95, 60, 110});
        RenderRms(*synth, Stretch); // the attack
        const double before = RenderRms(*synth, Stretch);
        ASSERT_GT(before, 100) << "row " << row.line << ": the note is heard";
        synth->Apply(row.pressure);
        RenderRms(*synth, Stretch / 4); // the change takes a moment to ramp
        const double after = RenderRms(*synth, Stretch);
        if (row.silences) {
            EXPECT_LT(after, before * 0.2)
                << "row " << row.line << ": " << after << " after " << before;
        } else {
            EXPECT_GT(after, before * 0.5)
                << "row " << row.line << ": " << after << " after " << before;
        }
        synth->Apply({0x95, 60, 0});
        RenderRms(*synth, 4 * Stretch);
    }
}

// A file that is no SoundFont, or one cut short, is said in one line of ours: FluidSynth's own
// lines (and those of the DLS reader it would try next) never reach the user.
TEST(Synth, ABadSoundFontIsSaidInOneLine) {
    const std::string soundFont = TestSoundFont();
    ASSERT_FALSE(soundFont.empty()) << "no General MIDI SoundFont installed";
    std::ifstream in(soundFont, std::ios::binary);
    std::string whole(4096, '\0');
    in.read(whole.data(), static_cast<std::streamsize>(whole.size()));
    const fixtures::Bytes tiny = fixtures::TinyDls();
    const std::string dls(tiny.begin(), tiny.end());
    const TempFolder own("k3-badfont");
    const struct Row {
        const char* name;
        std::string contents;
        const char* says;
    } rows[] = {
        {"text.sf2", "hello world, this is no SoundFont at all", "is not a SoundFont"},
        {"tiny.sf2", "RIFF", "is not a SoundFont"},
        {"wave.sf2", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0'),
         "is not a SoundFont (a RIFF \"WAVE\" file: SF2 and SF3 fonts are RIFF \"sfbk\", DLS "
         "fonts RIFF \"DLS \")"},
        {"text.dls", "hello world, this is no DLS font", "is not a SoundFont (no RIFF header"},
        {"cut.sf2", whole, "is not a whole SoundFont (cut short: 4096 of its"},
        {"cut.dls", dls.substr(0, 1000), "is not a whole DLS font (cut short: 1000 of its"},
    };
    for (const Row& row : rows) {
        const std::string path = (own / row.name).string();
        std::ofstream(path, std::ios::binary) << row.contents;
        ProblemLines heard;
        const std::unique_ptr<k3::Synth> synth = k3::Synth::Create({path});
        const std::string said = heard.Take();
        EXPECT_EQ(synth, nullptr) << row.name;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << row.name << ": " << said;
        EXPECT_EQ(said.rfind("K3_MULTI: " + path + " ", 0), 0u) << row.name << ": " << said;
        EXPECT_NE(said.find(row.says), std::string::npos) << row.name << ": " << said;
    }
}

// Every format the linked FluidSynth reads plays: SF2 and SF3 (where Debian's are installed), and
// DLS, here a font of our own making whose one instrument is a 441 Hz sine.
TEST(Synth, EveryFontFormatFluidSynthReadsPlays) {
    ASSERT_EQ(k3::LinkedFontFormats(), k3::FontFormats::WithDls)
        << "Debian's FluidSynth reads DLS through libinstpatch";
    const TempFolder own("k3-fonts");
    const std::string dls = (own / "sine.dls").string();
    const fixtures::Bytes tiny = fixtures::TinyDls();
    std::ofstream(dls, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiny.data()),
               static_cast<std::streamsize>(tiny.size()));
    for (const std::string& font : {dls, std::string("/usr/share/sounds/sf2/TimGM6mb.sf2"),
                                    std::string("/usr/share/sounds/sf3/default-GM.sf3")}) {
        if (!fs::exists(font)) {
            continue;
        }
        SCOPED_TRACE(font);
        ProblemLines heard;
        std::unique_ptr<k3::Synth> synth = k3::Synth::Create({font, 0.5});
        EXPECT_EQ(heard.Take(), "");
        ASSERT_TRUE(synth);
        synth->Apply({0xC0, 0, 0});
        synth->Apply({0x90, 69, 100});
        RenderRms(*synth, 2205); // the attack
        EXPECT_GT(RenderRms(*synth, 4410), 300);
    }
}

// While the program's thread loads samples into the playing synth, FluidSynth's lock is the
// loader's: the audio thread plays on without waiting for it, and what was due waits for the
// load, to be applied in the first block after it.
TEST(LiveRenderer, WhileSamplesLoadTheAudioThreadPlaysOnAndTheMessagesWait) {
    const std::string soundFont = TestSoundFont();
    ASSERT_FALSE(soundFont.empty());
    std::unique_ptr<k3::Synth> synth = k3::Synth::Create({soundFont, 0.5});
    ASSERT_TRUE(synth);
    k3::LiveRenderer renderer;
    ASSERT_TRUE(renderer.PostStart(0, synth.get()));
    ASSERT_TRUE(renderer.Post(0, {0x90, 60, 100}));
    std::vector<float> left(1024), right(1024);
    auto loudest = [&] {
        float peak = 0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        return peak;
    };
    {
        const k3::Synth::LoaderHold loading(*synth);
        EXPECT_FALSE(synth->EnterFromAudio());
        renderer.Render(1024, left.data(), right.data()); // returns: nothing waits on the loader
        EXPECT_LT(loudest(), k3::Mixer::QuietLevel) << "the note waits for the load";
        EXPECT_EQ(synth->ActiveVoices(), 0);
        EXPECT_EQ(renderer.PlayedFrame(), 1024u);
    }
    renderer.Render(1024, left.data(), right.data());
    EXPECT_GT(loudest(), 0.01f) << "the note sounds once the load is over";
    EXPECT_EQ(synth->ActiveVoices() > 0, true);
    renderer.CutOff();
    while (!renderer.Idle()) {
        renderer.Render(1024, left.data(), right.data());
    }
    EXPECT_EQ(renderer.TakeRetired(), synth.get());
}

// The note feed follows the sound, not the queue: a message reaches the feed when the audio
// thread applies it, with its frame, and the feed's clock says when the frames rendered are heard.
TEST(LiveRenderer, TheFeedHearsWhatTheAudioThreadAppliesWhenItAppliesIt) {
    const std::string soundFont = TestSoundFont();
    ASSERT_FALSE(soundFont.empty());
    std::unique_ptr<k3::Synth> synth = k3::Synth::Create({soundFont, 0.5});
    ASSERT_TRUE(synth);
    auto block = std::make_unique<note_feed::Block>();
    k3::NoteFeedWriter writer(*block, k3::SynthRate);
    k3::LiveRenderer renderer;
    renderer.UseFeed(&writer);
    renderer.SetOutputLatency(20'000'000);
    ASSERT_TRUE(renderer.PostStart(0, synth.get()));
    ASSERT_TRUE(renderer.Post(100, {0x90, 60, 100}));
    ASSERT_TRUE(renderer.Post(3000, {0x80, 60, 0}));
    note_feed::Reader reader(*block);
    std::vector<note_feed::Event> events;
    auto poll = [&] {
        reader.Poll([](const note_feed::TableReading&) {},
                    [&](const note_feed::Event& e) { events.push_back(e); });
    };
    poll(); // placed before anything plays
    std::vector<float> left(1024), right(1024);
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    renderer.Render(1024, left.data(), right.data());
    poll();
    ASSERT_EQ(events.size(), 1u) << "the note-off due later is not in the feed yet";
    EXPECT_EQ(events[0].frame, 100u);
    EXPECT_EQ(events[0].status, 0x90);
    const note_feed::ClockReading clock = reader.Clock();
    ASSERT_TRUE(clock.Known());
    EXPECT_EQ(clock.frame, 0u) << "the clock names the first frame of the block rendered";
    EXPECT_GE(clock.heardNanos,
              int64_t{before.tv_sec} * 1'000'000'000 + before.tv_nsec + 20'000'000)
        << "a frame rendered now is heard after the output's latency";
    for (int i = 0; i < 4; ++i) {
        renderer.Render(1024, left.data(), right.data());
    }
    poll();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].frame, 3000u);
    renderer.CutOff();
    renderer.Render(1024, left.data(), right.data());
    poll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, note_feed::EventKind::Cut);
    while (!renderer.Idle()) {
        renderer.Render(1024, left.data(), right.data());
    }
    EXPECT_EQ(renderer.TakeRetired(), synth.get());
}
