#include "synth.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace k3 {

namespace {

// FluidSynth chats about presets and drivers at its info and warning levels; only its errors
// matter to the user of a screen saver.
void QuietLog(int, const char*, void*) {}

void QuietenFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_WARN, QuietLog, nullptr);
        fluid_set_log_function(FLUID_INFO, QuietLog, nullptr);
        fluid_set_log_function(FLUID_DBG, QuietLog, nullptr);
    });
}

// FluidSynth opens the SoundFont itself, blocking, so a FIFO there would hang the saver inside
// WM_CREATE and a device would be read as a font. Only a regular file that can be opened is
// handed over; the path is looked at before anything opens it, and the open never waits.
std::optional<std::string> SoundFontUnreadable(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "it is not a regular file";
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
        return "it is not a regular file";
    return std::nullopt;
}

} // namespace

std::unique_ptr<Synth> Synth::Create(const SynthOptions& options) {
    QuietenFluidSynth();
    if (std::optional<std::string> why = SoundFontUnreadable(options.soundFont)) {
        std::fprintf(stderr, "K3_MULTI: cannot open the SoundFont %s: %s\n",
                     options.soundFont.c_str(), why->c_str());
        return nullptr;
    }
    if (!fluid_is_soundfont(options.soundFont.c_str())) {
        std::fprintf(stderr, "K3_MULTI: %s is not a SoundFont\n", options.soundFont.c_str());
        return nullptr;
    }
    std::unique_ptr<Synth> synth(new Synth);
    synth->settings_.reset(new_fluid_settings());
    if (!synth->settings_) {
        std::fprintf(stderr, "K3_MULTI: FluidSynth cannot make its settings\n");
        return nullptr;
    }
    fluid_settings_t* settings = synth->settings_.get();
    fluid_settings_setnum(settings, "synth.sample-rate", SynthRate);
    fluid_settings_setnum(settings, "synth.gain", options.gain);
    synth->synth_.reset(new_fluid_synth(settings));
    if (!synth->synth_) {
        std::fprintf(stderr, "K3_MULTI: FluidSynth cannot make a synth\n");
        return nullptr;
    }
    if (fluid_synth_sfload(synth->synth_.get(), options.soundFont.c_str(), 1) == FLUID_FAILED) {
        std::fprintf(stderr, "K3_MULTI: cannot load the SoundFont %s\n", options.soundFont.c_str());
        return nullptr;
    }
    return synth;
}

void Synth::Apply(const MidiMessage& m) {
    fluid_synth_t* s = synth_.get();
    const int channel = midi::Channel(m.status);
    switch (midi::Kind(m.status)) {
    case midi::NoteOff:
        fluid_synth_noteoff(s, channel, m.data1);
        break;
    case midi::NoteOn:
        if (m.data2 == 0) {
            fluid_synth_noteoff(s, channel, m.data1);
        } else {
            fluid_synth_noteon(s, channel, m.data1, m.data2);
        }
        break;
    case midi::PolyPressure:
        fluid_synth_key_pressure(s, channel, m.data1, m.data2);
        break;
    case midi::ControlChange:
        fluid_synth_cc(s, channel, m.data1, m.data2);
        break;
    case midi::ProgramChange:
        fluid_synth_program_change(s, channel, m.data1);
        break;
    case midi::ChannelPressure:
        fluid_synth_channel_pressure(s, channel, m.data1);
        break;
    case midi::PitchBend:
        fluid_synth_pitch_bend(s, channel, m.data1 | (m.data2 << 7));
        break;
    default:
        break;
    }
}

void Synth::Silence() {
    for (int channel = 0; channel < midi::ChannelCount; ++channel) {
        fluid_synth_cc(synth_.get(), channel, midi::ControlSustain, 0);
        fluid_synth_cc(synth_.get(), channel, midi::ControlAllNotesOff, 0);
    }
}

void Synth::RenderInterleaved(int16_t* samples, int frames) {
    fluid_synth_write_s16(synth_.get(), frames, samples, 0, 2, samples, 1, 2);
}

} // namespace k3
