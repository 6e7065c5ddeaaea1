#include "live_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace k3 {

void LiveRenderer::ApplyDue(uint64_t beforeFrame) {
    while (const TimedMessage* next = ring_.Front()) {
        if (next->generation < seenGeneration_) {
            ring_.Pop(); // cut off by a stop
            continue;
        }
        // Posted after a stop that this block has not seen yet: it waits for the next block,
        // which silences first, so the stop never cuts the new song's first notes.
        if (next->generation > seenGeneration_) {
            break;
        }
        if (next->frame >= beforeFrame) {
            break;
        }
        synth_.Apply(next->message);
        ring_.Pop();
    }
}

void LiveRenderer::Render(int frames, float* left, float* right) {
    const uint32_t generation = generation_.load(std::memory_order_acquire);
    if (generation != seenGeneration_) {
        seenGeneration_ = generation;
        synth_.Silence();
    }
    uint64_t frame = played_.load(std::memory_order_relaxed);
    for (int done = 0; done < frames;) {
        const int block = std::min(SynthBlock, frames - done);
        ApplyDue(frame + static_cast<uint64_t>(block));
        float* dry[2] = {left + done, right + done};
        // Reverb and chorus are mixed into the dry signal.
        float* fx[4] = {left + done, right + done, left + done, right + done};
        fluid_synth_process(synth_.Handle(), block, 4, fx, 2, dry);
        done += block;
        frame += static_cast<uint64_t>(block);
    }
    voices_.store(synth_.ActiveVoices(), std::memory_order_release);
    played_.store(frame, std::memory_order_release);
}

LiveSink::LiveSink(std::unique_ptr<Synth> synth) : synth_(std::move(synth)), renderer_(*synth_) {}

LiveSink::~LiveSink() {
    driver_.reset();
}

namespace {

// A desktop's sound server first (PipeWire answers as PulseAudio on Debian 12), then the
// kernel's devices. FluidSynth's "file" driver is no audio device and never tried.
constexpr const char* AutomaticDrivers[] = {"pulseaudio", "alsa", "jack", "sdl2", "oss"};

// FluidSynth asks the device for 64-frame periods by default, and its PulseAudio output keeps
// no more than about one period queued in the server: a millisecond or two, which a busy machine
// misses often enough to be heard as clicks. A screen saver needs no quick answer to a key, so a
// period here is about a tenth of a second (ALSA keeps two of them). It also bounds how long a stop
// takes to be heard; each message is still applied at its own 64-frame block.
constexpr int PeriodFrames = 64 * SynthBlock;
constexpr int Periods = 2;

// Without the kernel's sound devices ALSA and OSS cannot open anything, and ALSA's library says
// so in a dozen lines on stderr before our one line could; so the automatic choice passes them by.
bool KernelDevicesPresent(const char* name) {
    if (std::strcmp(name, "alsa") == 0) {
        return ::access("/dev/snd", F_OK) == 0;
    }
    if (std::strcmp(name, "oss") == 0) {
        return ::access("/dev/dsp", F_OK) == 0;
    }
    return true;
}

void CollectOption(void* data, const char*, const char* option) {
    static_cast<std::vector<std::string>*>(data)->push_back(option);
}

void Silent(int, const char*, void*) {}

} // namespace

std::unique_ptr<LiveSink> LiveSink::Create(std::unique_ptr<Synth>& synth,
                                           const std::string& audioDriver) {
    std::unique_ptr<LiveSink> sink(new LiveSink(std::move(synth)));
    fluid_settings_t* settings = sink->synth_->Settings();
    fluid_settings_setint(settings, "audio.period-size", PeriodFrames);
    fluid_settings_setint(settings, "audio.periods", Periods);
    std::vector<std::string> offered;
    fluid_settings_foreach_option(settings, "audio.driver", &offered, CollectOption);
    std::vector<std::string> candidates;
    if (!audioDriver.empty()) {
        if (std::find(offered.begin(), offered.end(), audioDriver) == offered.end()) {
            std::string names;
            for (const std::string& name : offered) {
                names += (names.empty() ? "" : ", ") + name;
            }
            std::fprintf(stderr, "K3_MULTI: FluidSynth has no audio driver \"%s\" (it has %s)\n",
                         audioDriver.c_str(), names.c_str());
        } else {
            candidates.push_back(audioDriver);
        }
    } else {
        for (const char* name : AutomaticDrivers) {
            if (std::find(offered.begin(), offered.end(), name) != offered.end() &&
                KernelDevicesPresent(name)) {
                candidates.push_back(name);
            }
        }
    }
    // Drivers that cannot open say so at length; one line of our own says it for all of them.
    fluid_log_function_t previous = fluid_set_log_function(FLUID_ERR, Silent, nullptr);
    std::string tried;
    for (const std::string& name : candidates) {
        fluid_settings_setstr(settings, "audio.driver", name.c_str());
        sink->driver_.reset(new_fluid_audio_driver2(settings, &LiveSink::Callback, sink.get()));
        if (sink->driver_) {
            sink->audioDriver_ = name;
            break;
        }
        tried += (tried.empty() ? "" : ", ") + name;
    }
    fluid_set_log_function(FLUID_ERR, previous, nullptr);
    if (!sink->driver_) {
        if (!tried.empty()) {
            std::fprintf(stderr, "K3_MULTI: no audio device opened (tried %s)\n", tried.c_str());
        }
        synth = std::move(sink->synth_); // handed back for the fallback
        return nullptr;
    }
    return sink;
}

int LiveSink::Callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    auto* sink = static_cast<LiveSink*>(data);
    if (nout < 2) {
        return FLUID_FAILED;
    }
    std::fill(out[0], out[0] + len, 0.0f);
    std::fill(out[1], out[1] + len, 0.0f);
    sink->renderer_.Render(len, out[0], out[1]);
    for (int i = 2; i < nout; ++i) {
        std::fill(out[i], out[i] + len, 0.0f);
    }
    for (int i = 0; i < nfx; ++i) {
        std::fill(fx[i], fx[i] + len, 0.0f);
    }
    return FLUID_OK;
}

void LiveSink::Message(uint64_t frame, uint64_t, const MidiMessage& message) {
    renderer_.Post(frame, message);
}

void LiveSink::Silence(uint64_t) {
    renderer_.CutOff();
}

} // namespace k3
