#include "font_loudness.h"
#include "problem_lines.h"

#include "fluid_handles.h"
#include "loudness_meter.h"
#include "synth.h"

#include <algorithm>
#include <vector>

namespace k3 {

namespace {

// Four chords in the middle of the keyboard, where every General MIDI program plays, at a
// velocity between mezzo-forte and forte, each held half a second, then half a second of release.
constexpr int Chords[4][3] = {{48, 55, 64}, {53, 57, 65}, {55, 62, 67}, {48, 55, 64}};
constexpr int Velocity = 90;
constexpr int HeldFrames = SynthRate / 2;
constexpr int ReleaseFrames = SynthRate / 2;
// The kit: bass drum, snare, closed and open hi-hat, crash, by fours; the same length.
constexpr int DrumKeys[] = {36, 42, 38, 42, 36, 46, 38, 49};
constexpr int DrumStepFrames = HeldFrames * 4 / 8;
constexpr int MelodicChannel = 0;
constexpr int DrumChannel = 9;
constexpr int FlushFrames = SynthRate / 4;
constexpr int Chunk = 16 * SynthBlock;

class PhraseRender {
  public:
    explicit PhraseRender(fluid_synth_t* synth) : synth_(synth), left_(Chunk), right_(Chunk) {}

    void Frames(int frames, LoudnessMeter* meter) {
        for (int done = 0; done < frames; done += Chunk) {
            const int n = std::min(Chunk, frames - done);
            // Reverb and chorus mixed into the dry signal, as the driver plays: some fonts send
            // an instrument mostly through the chorus.
            std::fill(left_.begin(), left_.begin() + n, 0.0f);
            std::fill(right_.begin(), right_.begin() + n, 0.0f);
            float* dry[2] = {left_.data(), right_.data()};
            float* fx[4] = {left_.data(), right_.data(), left_.data(), right_.data()};
            fluid_synth_process(synth_, n, 4, fx, 2, dry);
            if (meter != nullptr) {
                meter->Add(left_.data(), right_.data(), n);
            }
        }
    }

  private:
    fluid_synth_t* synth_;
    std::vector<float> left_, right_;
};

double MeasureProgram(fluid_synth_t* synth, PhraseRender& render, int program) {
    LoudnessMeter meter(SynthRate);
    if (program == DrumKitEntry) {
        for (int key : DrumKeys) {
            fluid_synth_noteon(synth, DrumChannel, key, Velocity);
            render.Frames(DrumStepFrames, &meter);
            fluid_synth_noteoff(synth, DrumChannel, key);
        }
    } else {
        fluid_synth_program_change(synth, MelodicChannel, program);
        for (const auto& chord : Chords) {
            for (int key : chord) {
                fluid_synth_noteon(synth, MelodicChannel, key, Velocity);
            }
            render.Frames(HeldFrames, &meter);
            for (int key : chord) {
                fluid_synth_noteoff(synth, MelodicChannel, key);
            }
        }
    }
    render.Frames(ReleaseFrames, &meter);
    // Whatever still rings is cut, and the effects' tails rendered away unheard.
    fluid_synth_all_sounds_off(synth, -1);
    render.Frames(FlushFrames, nullptr);
    return meter.Integrated();
}

} // namespace

std::optional<FontLoudness> MeasureFontLoudness(const std::string& soundFont,
                                                const std::atomic<bool>* cancel) {
    RouteFluidSynthLog();
    FluidSettings settings(new_fluid_settings());
    if (!settings) {
        return std::nullopt;
    }
    fluid_settings_setnum(settings.get(), "synth.sample-rate", SynthRate);
    fluid_settings_setnum(settings.get(), "synth.gain", MeasureGain);
    fluid_settings_setint(settings.get(), "synth.dynamic-sample-loading", 1);
    FluidSynth synth(new_fluid_synth(settings.get()));
    if (!synth || fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED) {
        SayProblem("K3_MULTI: cannot measure the loudness of the SoundFont %s\n",
                   soundFont.c_str());
        return std::nullopt;
    }
    FontLoudness loudness;
    PhraseRender render(synth.get());
    for (int program = 0; program < LoudnessEntries; ++program) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        loudness.programs[static_cast<std::size_t>(program)] =
            MeasureProgram(synth.get(), render, program);
    }
    return loudness;
}

} // namespace k3
