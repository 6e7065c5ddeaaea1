#include "synth.h"
#include "problem_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace k3 {

namespace {

constexpr int DrumChannel = 9; // General MIDI's percussion channel
constexpr int DrumBank = 128;  // where a SoundFont keeps its drum kits
// A channel's offset to the attenuation generator is in centibels.
constexpr float CentibelsPerDecibel = 10.0f;

thread_local FluidErrorCapture* currentCapture = nullptr;

void Drop(int, const char*, void*) {}

void Report(int, const char* message, void*) {
    if (currentCapture != nullptr) {
        currentCapture->Add(message);
        return;
    }
    SayProblem("K3_MULTI: FluidSynth: %s\n", message);
}

uint32_t Le32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// FluidSynth hands a file that it cannot tell for a SoundFont to its DLS reader, whose library
// prints its own complaints; the RIFF header says at once which format the file claims to be
// and whether it is whole, so it is read first. SF2 and SF3 fonts are RIFF forms "sfbk", DLS
// fonts RIFF forms "DLS ". Empty when the file can be handed to FluidSynth, else what is wrong
// with it, in one line.
std::string HeaderFault(std::FILE* file, FontFormats formats) {
    unsigned char header[12];
    if (std::fread(header, 1, sizeof(header), file) != sizeof(header)) {
        return "is not a SoundFont (shorter than a RIFF header)";
    }
    if (std::memcmp(header, "RIFF", 4) != 0) {
        return "is not a SoundFont (no RIFF header: SF2, SF3 and DLS fonts are RIFF files)";
    }
    const bool soundFont = std::memcmp(header + 8, "sfbk", 4) == 0;
    const bool dls = std::memcmp(header + 8, "DLS ", 4) == 0;
    if (!soundFont && !dls) {
        std::string form;
        for (int i = 8; i < 12; ++i) {
            const unsigned char c = header[i];
            form += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        return "is not a SoundFont (a RIFF \"" + form +
               "\" file: SF2 and SF3 fonts are RIFF \"sfbk\", DLS fonts RIFF \"DLS \")";
    }
    if (dls && formats == FontFormats::WithoutDls) {
        return "is a DLS font, which this FluidSynth cannot read (it was built without "
               "libinstpatch); use an SF2 or SF3 SoundFont";
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return {};
    }
    const long size = std::ftell(file);
    const uint64_t declared = uint64_t(Le32(header + 4)) + 8;
    if (size >= 0 && uint64_t(size) < declared) {
        return std::string("is not a whole ") + (dls ? "DLS font" : "SoundFont") +
               " (cut short: " + std::to_string(size) + " of its " + std::to_string(declared) +
               " bytes)";
    }
    return {};
}

// FluidSynth opens the SoundFont itself, blocking, so a FIFO there would hang the saver inside
// WM_CREATE and a device would be read as a font. Only a regular file that can be opened is
// handed over; the path is looked at before anything opens it, and the open never waits.
std::optional<std::string> SoundFontUnreadable(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "it is not a regular file";
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        return "it is not a regular file";
    }
    return std::nullopt;
}

} // namespace

// FluidSynth reads DLS through libinstpatch when it was built with it (Debian's is), so the
// library is then loaded into this process with FluidSynth's own.
FontFormats LinkedFontFormats() {
    static const FontFormats formats = [] {
        bool found = false;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libinstpatch")) {
                    *static_cast<bool*>(data) = true;
                    return 1;
                }
                return 0;
            },
            &found);
        return found ? FontFormats::WithDls : FontFormats::WithoutDls;
    }();
    return formats;
}

void RouteFluidSynthLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, Report, nullptr);
        fluid_set_log_function(FLUID_ERR, Report, nullptr);
        fluid_set_log_function(FLUID_WARN, Drop, nullptr);
        fluid_set_log_function(FLUID_INFO, Drop, nullptr);
        fluid_set_log_function(FLUID_DBG, Drop, nullptr);
    });
}

FluidErrorCapture::FluidErrorCapture() : previous_(currentCapture) {
    RouteFluidSynthLog();
    currentCapture = this;
}

FluidErrorCapture::~FluidErrorCapture() {
    currentCapture = previous_;
}

void FluidErrorCapture::Add(const char* message) {
    std::string line = message;
    // "fluid_is_soundfont(): expected ..." reads better without the function's name.
    if (const std::size_t call = line.find("(): ");
        call != std::string::npos && line.find(' ') > call) {
        line.erase(0, call + 4);
    }
    while (!line.empty() && (line.back() == '.' || line.back() == '\n')) {
        line.pop_back();
    }
    text_ += (text_.empty() ? "" : "; ") + line;
}

std::unique_ptr<Synth> Synth::Create(const SynthOptions& options, const char* fix) {
    RouteFluidSynthLog();
    const char* path = options.soundFont.c_str();
    // One line for the one cause, with what to do about it where the caller knows.
    auto fail = [fix](const std::string& what) {
        SayProblem("K3_MULTI: %s%s%s\n", what.c_str(), fix != nullptr ? "; " : "",
                   fix != nullptr ? fix : "");
        return std::unique_ptr<Synth>();
    };
    const std::string cannotOpen = std::string("cannot open the SoundFont ") + path + ": ";
    if (std::optional<std::string> why = SoundFontUnreadable(options.soundFont)) {
        return fail(cannotOpen + *why);
    }
    // A regular file by now, so this open does not wait.
    std::FILE* probe = std::fopen(path, "rbe");
    if (probe == nullptr) {
        return fail(cannotOpen + std::strerror(errno));
    }
    const std::string fault = HeaderFault(probe, LinkedFontFormats());
    std::fclose(probe);
    if (!fault.empty()) {
        return fail(std::string(path) + " " + fault);
    }
    FluidErrorCapture said;
    auto withSaid = [&said](std::string what) {
        return said.Text().empty() ? what : what + ": " + said.Text();
    };
    std::unique_ptr<Synth> synth(new Synth);
    synth->settings_.reset(new_fluid_settings());
    if (!synth->settings_) {
        return fail("FluidSynth cannot make its settings");
    }
    fluid_settings_t* settings = synth->settings_.get();
    fluid_settings_setnum(settings, "synth.sample-rate", SynthRate);
    fluid_settings_setnum(settings, "synth.gain", options.gain);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading",
                          options.loading == SampleLoading::WhenChosen ? 1 : 0);
    if (options.threads > 1) {
        // Voices rendered on several threads sum to the same samples; those threads run at
        // normal priority, since a render as fast as the machine goes must not starve it.
        fluid_settings_setint(settings, "synth.cpu-cores", options.threads);
        fluid_settings_setint(settings, "audio.realtime-prio", 0);
    }
    synth->synth_.reset(new_fluid_synth(settings));
    if (!synth->synth_) {
        return fail(withSaid("FluidSynth cannot make a synth"));
    }
    synth->soundFontId_ = fluid_synth_sfload(synth->synth_.get(), path, 1);
    if (synth->soundFontId_ == FLUID_FAILED) {
        return fail(withSaid(std::string("cannot load the SoundFont ") + path));
    }
    if (options.balance) {
        synth->balance_ = options.balance;
        for (int channel = 0; channel < midi::ChannelCount; ++channel) {
            synth->Balance(channel);
        }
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
        if (m.data1 == midi::ControlResetAll) {
            Balance(channel); // in case the reset took the channel's attenuation with it
        }
        break;
    case midi::ProgramChange:
        fluid_synth_program_change(s, channel, m.data1);
        programs_[static_cast<std::size_t>(channel)] = m.data1;
        Balance(channel);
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

bool Synth::EnterFromAudio() {
    audioInside_.store(true, std::memory_order_seq_cst);
    if (loading_.load(std::memory_order_seq_cst)) {
        audioInside_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

int Synth::ActiveVoices() {
    if (EnterFromAudio()) {
        voices_ = fluid_synth_get_active_voice_count(synth_.get());
        LeaveFromAudio();
    }
    return voices_;
}

Synth::LoaderHold::LoaderHold(Synth& synth) : synth_(synth) {
    synth_.loading_.store(true, std::memory_order_seq_cst);
    // The audio thread is inside for one message at most: microseconds.
    while (synth_.audioInside_.load(std::memory_order_seq_cst)) {
        std::this_thread::yield();
    }
}

Synth::LoaderHold::~LoaderHold() {
    synth_.loading_.store(false, std::memory_order_release);
}

void Synth::Preload(int channel, int bank, int program) {
    const LoaderHold hold(*this);
    PinPreset(channel, bank, program);
}

void Synth::UseBalance(std::shared_ptr<const FontBalance> balance, double gain) {
    balance_ = std::move(balance);
    fluid_synth_set_gain(synth_.get(), static_cast<float>(gain));
    for (int channel = 0; channel < midi::ChannelCount; ++channel) {
        Balance(channel);
    }
}

// The balance attenuates the channel by its program's share; FluidSynth adds the offset to every
// voice the channel starts from now on and to those sounding.
void Synth::Balance(int channel) {
    const std::size_t entry = channel == DrumChannel ? static_cast<std::size_t>(DrumKitEntry)
                                                     : programs_[static_cast<std::size_t>(channel)];
    fluid_synth_set_gen(synth_.get(), channel, GEN_ATTENUATION,
                        balance_ ? balance_->attenuationDb[entry] * CentibelsPerDecibel : 0.0f);
}

void Synth::PinPreset(int channel, int bank, int program) {
    // A preset the SoundFont lacks is replaced as FluidSynth replaces it when it is chosen: the
    // same program in bank 0, and for drums the standard kit.
    fluid_synth_t* s = synth_.get();
    const bool drums = channel == DrumChannel;
    if (drums) {
        bank = DrumBank;
    }
    FluidErrorCapture ignored; // a preset that is not there is no error here
    if (fluid_synth_pin_preset(s, soundFontId_, bank, program) == FLUID_OK) {
        return;
    }
    if (drums) {
        fluid_synth_pin_preset(s, soundFontId_, DrumBank, 0);
    } else {
        fluid_synth_pin_preset(s, soundFontId_, 0, program);
    }
}

} // namespace k3
