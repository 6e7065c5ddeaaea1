#include "live_sink.h"
#include "audio_driver_choice.h"
#include "problem_lines.h"
#include "stderr_capture.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace k3 {

Synth* LiveRenderer::TakeRetired() {
    Synth* const* front = retired_.Front();
    if (front == nullptr) {
        return nullptr;
    }
    Synth* synth = *front;
    retired_.Pop();
    return synth;
}

void LiveRenderer::Retire(Synth* synth) {
    // When the program's thread is far behind, a synth stays with its owner until the end.
    if (!retired_.Push(synth) && waitingCount_ < waiting_.size()) {
        waiting_[waitingCount_++] = synth; // tried again at the next callback
    }
}

void LiveRenderer::ApplyDue(uint64_t blockStart, uint64_t beforeFrame) {
    while (const TimedMessage* next = ring_.Front()) {
        if (next->generation < seenGeneration_) {
            if (next->start != nullptr) {
                Retire(next->start); // a song stopped before it started
            }
            ring_.Pop(); // cut off by a stop
            continue;
        }
        // Posted after a stop that this block has not seen yet: it waits for the next block,
        // which fades out first, so the stop never cuts the new song's first notes.
        if (next->generation > seenGeneration_) {
            break;
        }
        if (next->frame >= beforeFrame) {
            break;
        }
        if (next->start != nullptr) {
            mixer_.ResetIfSilent();
            mixer_.Play(next->start);
        } else if (Synth* synth = mixer_.Playing()) {
            // While the program's thread loads samples into the synth, FluidSynth's lock is
            // theirs: the audio thread plays on, and the message waits for a later block.
            if (!synth->EnterFromAudio()) {
                break;
            }
            synth->Apply(next->message);
            synth->LeaveFromAudio();
            if (playingFeed_ != nullptr) {
                // Heard from the block it is applied before: a message that waited is late.
                playingFeed_->Message(std::max(next->frame, blockStart), next->message);
            }
        }
        ring_.Pop();
    }
}

void LiveRenderer::Render(int frames, float* left, float* right) {
    while (waitingCount_ > 0 && retired_.Push(waiting_[waitingCount_ - 1])) {
        --waitingCount_;
    }
    uint64_t frame = played_.load(std::memory_order_relaxed);
    playingFeed_ = feed_.load(std::memory_order_acquire);
    if (playingFeed_ != nullptr) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now); // read from the vDSO: no system call
        playingFeed_->Clock(frame, int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec +
                                       latencyNanos_.load(std::memory_order_relaxed));
    }
    if (asleep_.load(std::memory_order_acquire)) {
        mixer_.SetLevel(0.0f, Mixer::QuickGlide);
    } else {
        mixer_.SetLevel(level_.load(std::memory_order_relaxed), Mixer::SlowGlide);
    }
    for (int done = 0; done < frames;) {
        const uint32_t generation = generation_.load(std::memory_order_acquire);
        if (generation != seenGeneration_) {
            seenGeneration_ = generation;
            mixer_.FadeOut();
            if (playingFeed_ != nullptr) {
                playingFeed_->Cut(frame);
            }
        }
        // Blocks keep to the synth's own 64-frame grid whatever the device asks for, so a song
        // that starts on a multiple of 64 starts on a block of its synth.
        const int block =
            std::min(SynthBlock - static_cast<int>(frame % SynthBlock), frames - done);
        ApplyDue(frame, frame + static_cast<uint64_t>(block));
        mixer_.Render(block, left + done, right + done);
        while (Synth* finished = mixer_.TakeFinished()) {
            Retire(finished);
        }
        done += block;
        frame += static_cast<uint64_t>(block);
    }
    silenced_.store(mixer_.Level() == 0.0f, std::memory_order_release);
    quiet_.store(mixer_.Quiet(), std::memory_order_release);
    idle_.store(mixer_.Idle(), std::memory_order_release);
    played_.store(frame, std::memory_order_release);
}

LiveSink::LiveSink(std::unique_ptr<Synth> first, SynthOptions options)
    : options_(std::move(options)), spare_(std::move(first)) {}

LiveSink::~LiveSink() {
    pulse_.reset();
    driver_.reset();
    while (renderer_.TakeRetired() != nullptr) {
    }
    owned_.clear();
}

namespace {

// PulseAudio is played through our own output (pulse_output.h). FluidSynth's other drivers keep
// Periods periods of PeriodFrames queued: a stop waits for the period being rendered, for what
// the device holds, and for the fade, which four synth blocks (5.8 ms) keep within about 25 ms.
// Their audio thread asks for the same real-time priority as ours, and plays at normal priority
// where the system refuses.
constexpr int PeriodFrames = 4 * SynthBlock;
constexpr int Periods = 2;
// From choosing a song's first frame to its first messages in the ring takes microseconds; this
// is the room left for a program's thread that the machine holds up.
constexpr uint64_t StartMargin = SynthRate / 100;

void CollectOption(void* data, const char*, const char* option) {
    static_cast<std::vector<std::string>*>(data)->push_back(option);
}

} // namespace

std::unique_ptr<LiveSink> LiveSink::Create(std::unique_ptr<Synth>& first,
                                           const SynthOptions& options,
                                           const std::string& audioDriver, OtherSound otherSound,
                                           std::string& notOpened) {
    std::unique_ptr<LiveSink> sink(new LiveSink(std::move(first), options));
    RouteFluidSynthLog();
    sink->driverSettings_.reset(new_fluid_settings());
    fluid_settings_t* settings = sink->driverSettings_.get();
    if (settings == nullptr) {
        first = std::move(sink->spare_);
        return nullptr;
    }
    fluid_settings_setnum(settings, "synth.sample-rate", SynthRate);
    fluid_settings_setint(settings, "audio.period-size", PeriodFrames);
    fluid_settings_setint(settings, "audio.periods", Periods);
    fluid_settings_setint(settings, "audio.realtime-prio", PulseOutput::RealtimePriority);
    std::vector<std::string> offered;
    fluid_settings_foreach_option(settings, "audio.driver", &offered, CollectOption);
    std::vector<std::string> candidates;
    if (!audioDriver.empty()) {
        if (std::find(offered.begin(), offered.end(), audioDriver) == offered.end()) {
            std::string names;
            for (const std::string& name : offered) {
                names += (names.empty() ? "" : ", ") + name;
            }
            notOpened = "FluidSynth has no audio driver \"" + audioDriver + "\"; it has " + names;
        } else {
            candidates.push_back(audioDriver);
        }
    } else {
        candidates = AutomaticAudioDrivers(offered);
    }
    std::string tried;
    std::string theySaid;
    {
        // Drivers that cannot open say so at length, FluidSynth in its log and their own
        // libraries on standard error; one line of our own says it for all.
        FluidErrorCapture ignored;
        for (const std::string& name : candidates) {
            if (name == "pulseaudio") {
                std::string error;
                sink->pulse_ = PulseOutput::Open(SynthRate, &LiveSink::RenderPulse, sink.get(),
                                                 otherSound, error);
            } else {
                fluid_settings_setstr(settings, "audio.driver", name.c_str());
                StderrCapture library;
                sink->driver_.reset(
                    new_fluid_audio_driver2(settings, &LiveSink::Callback, sink.get()));
                if (std::string first = library.End(); !sink->driver_ && !first.empty()) {
                    theySaid += "; " + name + " said \"" + first + "\"";
                }
            }
            if (sink->driver_ || sink->pulse_) {
                break;
            }
            tried += (tried.empty() ? "" : ", ") + name;
        }
    }
    if (sink->pulse_) {
        sink->pulseOpened_.store(sink->pulse_.get(), std::memory_order_release);
    } else {
        // FluidSynth's drivers hold their periods; a frame rendered now is heard after them.
        sink->renderer_.SetOutputLatency(int64_t{Periods} * PeriodFrames * 1'000'000'000 /
                                         SynthRate);
    }
    if (!sink->driver_ && !sink->pulse_) {
        if (!tried.empty()) {
            notOpened = "tried " + tried + theySaid;
        }
        first = std::move(sink->spare_); // handed back for the fallback
        return nullptr;
    }
    return sink;
}

int LiveSink::Callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    auto* sink = static_cast<LiveSink*>(data);
    if (nout < 2) {
        return FLUID_FAILED;
    }
    sink->renderer_.Render(len, out[0], out[1]);
    for (int i = 2; i < nout; ++i) {
        std::fill(out[i], out[i] + len, 0.0f);
    }
    for (int i = 0; i < nfx; ++i) {
        std::fill(fx[i], fx[i] + len, 0.0f);
    }
    return FLUID_OK;
}

void LiveSink::RenderPulse(void* data, int frames, float* left, float* right) {
    auto* sink = static_cast<LiveSink*>(data);
    if (const PulseOutput* pulse = sink->pulseOpened_.load(std::memory_order_acquire)) {
        sink->renderer_.SetOutputLatency(pulse->LatencyMicros() * 1000);
    }
    sink->renderer_.Render(frames, left, right);
}

bool LiveSink::Close() {
    if (!pulse_ && !driver_) {
        return true;
    }
    renderer_.CutOff();
    current_ = nullptr;
    // The fade takes a few milliseconds; a device that stopped calling back, or an output that
    // keeps still for others, is not waited for.
    constexpr int MaxWaitMillis = 200;
    for (int waited = 0;
         waited < MaxWaitMillis && !renderer_.Idle() && (!pulse_ || pulse_->Sounding()); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (pulse_) {
        pulse_->Finish();
    } else {
        // FluidSynth's drivers cannot be asked to drain: their periods are waited for.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(1 + 1000 * (Periods + 1) * PeriodFrames / SynthRate));
    }
    return true;
}

// The song's synth takes its mutex while it loads samples, and the audio thread waits for that
// mutex for every message it applies; so the samples of what is already queued are loaded
// before the synth is handed over, and only later program changes load while it plays.
void LiveSink::Upcoming(const MidiMessage& message) {
    const uint8_t channel = midi::Channel(message.status);
    if (midi::Kind(message.status) == midi::ControlChange &&
        message.data1 == midi::ControlBankSelect) {
        upcomingBank_[channel] = message.data2;
    } else if (midi::Kind(message.status) == midi::ProgramChange) {
        upcoming_.push_back({channel, upcomingBank_[channel], message.data1});
    }
}

uint64_t LiveSink::PrepareSong(uint64_t earliest) {
    renderer_.CutOff();
    current_ = nullptr;
    bank_.fill(0);
    DeleteRetired();
    next_ = spare_ ? std::move(spare_) : Synth::Create(options_);
    if (next_) {
        for (const Preset& p : upcoming_) {
            next_->Preload(p.channel, p.bank, p.program);
        }
    }
    upcoming_.clear();
    upcomingBank_.fill(0);
    // Counted from where the audio thread is once the samples are loaded: the song starts after
    // the fade and the limiter's delay, with time to post its first messages, on a block of the
    // audio thread's grid.
    const uint64_t clear = renderer_.PlayedFrame() + Mixer::SilenceFrames + StartMargin;
    const uint64_t start = std::max(earliest, clear);
    origin_ = (start + SynthBlock - 1) / SynthBlock * SynthBlock;
    return origin_;
}

void LiveSink::BeginSong() {
    if (!next_) {
        SayProblem("K3_MULTI: this song plays silent\n");
        return;
    }
    current_ = next_.get();
    if (renderer_.PostStart(origin_, current_)) {
        owned_.push_back(std::move(next_));
    } else {
        current_ = nullptr;
        next_.reset();
    }
}

void LiveSink::Message(uint64_t frame, uint64_t, const MidiMessage& message) {
    const int channel = midi::Channel(message.status);
    if (current_ != nullptr) {
        // Samples are loaded here, half a second ahead, never on the audio thread. The song's
        // queued records were seen by Upcoming already, so they load nothing here.
        if (midi::Kind(message.status) == midi::ControlChange &&
            message.data1 == midi::ControlBankSelect) {
            bank_[channel] = message.data2;
        } else if (midi::Kind(message.status) == midi::ProgramChange) {
            current_->Preload(channel, bank_[channel], message.data1);
        }
    }
    // The sequencer asks HasRoom before every message, so a full ring here is a fault of ours;
    // it is said once rather than a note lost unseen.
    if (!renderer_.Post(frame, message) && lostMessages_++ == 0) {
        SayProblem("K3_MULTI: the live output fell behind and lost a message\n");
    }
}

void LiveSink::Silence(uint64_t) {
    renderer_.CutOff();
    current_ = nullptr;
    if (pulse_ && pulse_->WaitsToComeBack()) {
        pulse_->ComeBack(Mixer::SilenceFrames); // the stopped song's fade stays unheard
    }
}

bool LiveSink::SongCutShort() {
    if (!pulse_ || !pulse_->WaitsToComeBack()) {
        return false;
    }
    if (current_ != nullptr && renderer_.PlayedFrame() > origin_) {
        return true;
    }
    // Nothing of the song was heard (it began while others played): it starts from its start
    // as it is. Whatever fades of an earlier one stays unheard; the song starts after it.
    pulse_->ComeBack(Mixer::SilenceFrames);
    return false;
}

void LiveSink::UseBalance(const std::shared_ptr<const FontBalance>& balance, double gain) {
    options_.balance = balance;
    options_.gain = gain;
    if (spare_) {
        spare_->UseBalance(balance, gain); // not the audio thread's yet
    }
}

void LiveSink::Level(const MusicLevel& level) {
    renderer_.SetLevel(level.gain);
    if (pulse_) {
        pulse_->KeepStill(PulseOutput::StillFor::Level, level.still);
    }
}

void LiveSink::Sleep() {
    renderer_.Sleep();
    if (pulse_) {
        pulse_->KeepStill(PulseOutput::StillFor::Sleep, true);
    }
}

bool LiveSink::Asleep() const {
    return pulse_ ? !pulse_->Sounding() : renderer_.Silenced();
}

void LiveSink::RenderTo(uint64_t) {
    DeleteRetired();
}

void LiveSink::DeleteRetired() {
    while (Synth* done = renderer_.TakeRetired()) {
        std::erase_if(owned_, [done](const std::unique_ptr<Synth>& s) { return s.get() == done; });
    }
}

} // namespace k3
