// FluidSynth's handles, owned by unique_ptr with the matching delete functions.
#pragma once

#include <fluidsynth.h>

#include <memory>

namespace k3 {

// Ties each FluidSynth handle's release to its owner's lifetime; unique_ptr skips the deleter for
// null, so a failed creation needs no cleanup.
struct FluidSettingsDeleter {
    void operator()(fluid_settings_t* p) const { delete_fluid_settings(p); }
};
struct FluidSynthDeleter {
    void operator()(fluid_synth_t* p) const { delete_fluid_synth(p); }
};
// Must run before the settings and any synth the driver uses are deleted, since its audio thread
// may still be rendering.
struct FluidAudioDriverDeleter {
    void operator()(fluid_audio_driver_t* p) const { delete_fluid_audio_driver(p); }
};

using FluidSettings = std::unique_ptr<fluid_settings_t, FluidSettingsDeleter>;
using FluidSynth = std::unique_ptr<fluid_synth_t, FluidSynthDeleter>;
using FluidAudioDriver = std::unique_ptr<fluid_audio_driver_t, FluidAudioDriverDeleter>;

} // namespace k3
