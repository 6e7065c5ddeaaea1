// The FluidSynth synthesizer with a General MIDI SoundFont, used on one thread at a time. Each
// song gets a synth of its own (see mixer.h). Samples are loaded when a preset is first chosen,
// not all at once: a General MIDI SoundFont is large, and a song uses a few of its presets.
#pragma once

#include "fluid_handles.h"
#include "font_balance.h"
#include "sink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace k3 {

constexpr uint32_t SynthRate = 44100;
constexpr int SynthBlock = 64; // FluidSynth renders in blocks of 64 frames

// When a preset's samples are read from the SoundFont.
enum class SampleLoading {
    WhenChosen, // as a program change first chooses the preset: the driver's way
    AllAtOnce,  // the whole SoundFont when the synth is made: what a check compares against
};

// The font formats FluidSynth reads: SF2 and SF3 always, DLS when it was built with libinstpatch.
enum class FontFormats { WithDls, WithoutDls };
FontFormats LinkedFontFormats();

struct SynthOptions {
    std::string soundFont;
    double gain = 0.3;
    SampleLoading loading = SampleLoading::WhenChosen;
    int threads = 1; // FluidSynth's threads for rendering voices
    // Each program turned down by the font's balance; null: every program as the font has it.
    // `gain` already holds the balance's gain.
    std::shared_ptr<const FontBalance> balance = nullptr;
};

class Synth {
  public:
    // Null, with one clear line on stderr, when the SoundFont (an SF2, SF3 or DLS font) is
    // missing, unreadable, of a format FluidSynth does not read, or the synth cannot be made;
    // `fix`, where given, ends that line with what the user can do.
    static std::unique_ptr<Synth> Create(const SynthOptions& options, const char* fix = nullptr);

    void Apply(const MidiMessage& message);
    // From now on the synth plays at `gain` with `balance` (null: none), as if made with them.
    void UseBalance(std::shared_ptr<const FontBalance> balance, double gain);
    // Loads the samples of the preset that a program change to `program` on `channel` would
    // choose, so that choosing it later reads nothing from the disk. FluidSynth holds the synth's
    // lock meanwhile, so an audio thread that plays the synth keeps out (EnterFromAudio).
    void Preload(int channel, int bank, int program);
    // The voices sounding; while samples load, the count from before.
    int ActiveVoices();

    // The audio thread asks before each call into FluidSynth that takes the synth's lock (every
    // call but the render): false while another thread loads samples, and then the audio thread
    // does without the call rather than wait for a thread of lower priority. After true, it
    // calls LeaveFromAudio when done.
    [[nodiscard]] bool EnterFromAudio();
    void LeaveFromAudio() { audioInside_.store(false, std::memory_order_release); }

    // While one lives, the synth is its loader's: it waits for the audio thread to leave (a
    // message at most), and EnterFromAudio says false until it goes.
    class LoaderHold {
      public:
        explicit LoaderHold(Synth& synth);
        ~LoaderHold();
        LoaderHold(const LoaderHold&) = delete;
        LoaderHold& operator=(const LoaderHold&) = delete;

      private:
        Synth& synth_;
    };

    fluid_synth_t* Handle() const { return synth_.get(); }

  private:
    Synth() = default;
    void PinPreset(int channel, int bank, int program);
    void Balance(int channel);
    FluidSettings settings_;
    std::shared_ptr<const FontBalance> balance_;
    std::array<uint8_t, midi::ChannelCount> programs_{}; // each channel's, for the balance
    FluidSynth synth_;
    int soundFontId_ = -1;
    int voices_ = 0;
    // Dekker's handshake between the audio thread and a loader: each says it is in, then looks
    // whether the other is, both in sequential consistency, so at most one of them goes on.
    std::atomic<bool> audioInside_{false};
    std::atomic<bool> loading_{false};
};

// Routes FluidSynth's log through our own: its errors on stderr as one line of ours, the rest of
// its talk about presets and drivers dropped. While a Capture lives on a thread, errors on that
// thread are collected into it instead, for the caller to say in its own words.
void RouteFluidSynthLog();

class FluidErrorCapture {
  public:
    FluidErrorCapture();
    ~FluidErrorCapture();
    FluidErrorCapture(const FluidErrorCapture&) = delete;
    FluidErrorCapture& operator=(const FluidErrorCapture&) = delete;
    // What FluidSynth said, its function names dropped; empty when it said nothing.
    const std::string& Text() const { return text_; }
    void Add(const char* message);

  private:
    FluidErrorCapture* previous_;
    std::string text_;
};

} // namespace k3
