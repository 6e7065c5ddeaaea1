// The FluidSynth synthesizer with a General MIDI SoundFont, used on one thread at a time.
#pragma once

#include "fluid_handles.h"
#include "sink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace k3 {

constexpr uint32_t SynthRate = 44100;
constexpr int SynthBlock = 64; // FluidSynth renders in blocks of 64 frames

struct SynthOptions {
    std::string soundFont;
    double gain = 0.5;
};

class Synth {
  public:
    // Null, with a clear message on stderr, when the SoundFont is missing, unreadable or no
    // SoundFont at all, or the synth cannot be made.
    static std::unique_ptr<Synth> Create(const SynthOptions& options);

    void Apply(const MidiMessage& message);
    // All notes off and sustain off on every channel.
    void Silence();
    void RenderInterleaved(int16_t* samples, int frames);
    int ActiveVoices() const { return fluid_synth_get_active_voice_count(synth_.get()); }

    fluid_settings_t* Settings() const { return settings_.get(); }
    fluid_synth_t* Handle() const { return synth_.get(); }

  private:
    Synth() = default;
    FluidSettings settings_;
    FluidSynth synth_;
};

} // namespace k3
