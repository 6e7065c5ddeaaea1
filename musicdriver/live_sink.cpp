#include "live_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace k3 {

void LiveRenderer::ApplyDue(uint64_t beforeFrame) {
    while (const TimedMessage* next = ring_.Front()) {
        if (next->generation < seenGeneration_) {
            ring_.Pop(); // cut off by a stop
            continue;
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

std::unique_ptr<LiveSink> LiveSink::Create(std::unique_ptr<Synth>& synth) {
    std::unique_ptr<LiveSink> sink(new LiveSink(std::move(synth)));
    sink->driver_.reset(
        new_fluid_audio_driver2(sink->synth_->Settings(), &LiveSink::Callback, sink.get()));
    if (!sink->driver_) {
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
