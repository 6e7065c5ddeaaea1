#include "pulse_output.h"

#include <pthread.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <sched.h>

#include <chrono>

#include <algorithm>
#include <vector>

namespace k3 {

namespace {

constexpr int FrameBytes = 2 * sizeof(float);
constexpr int DrainTimeoutMillis = 200;

} // namespace

template <typename Done> bool PulseOutput::IterateUntil(Done done) {
    while (!done()) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
            (stream_ != nullptr && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))) {
            return false;
        }
        if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<PulseOutput> PulseOutput::Open(uint32_t sampleRate, RenderFunction render,
                                               void* data, std::string& error) {
    std::unique_ptr<PulseOutput> output(new PulseOutput);
    output->render_ = render;
    output->sampleRate_ = sampleRate;
    output->data_ = data;
    output->loop_ = pa_mainloop_new();
    if (output->loop_ == nullptr) {
        error = "no PulseAudio main loop";
        return nullptr;
    }
    output->context_ = pa_context_new(pa_mainloop_get_api(output->loop_), "Kadenzo");
    if (output->context_ == nullptr ||
        pa_context_connect(output->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = "cannot reach a PulseAudio server";
        return nullptr;
    }
    pa_context* context = output->context_;
    if (!output->IterateUntil(
            [context] { return pa_context_get_state(context) == PA_CONTEXT_READY; })) {
        error = pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.channels = 2;
    spec.rate = sampleRate;
    output->stream_ = pa_stream_new(context, "Music", &spec, nullptr);
    if (output->stream_ == nullptr) {
        error = pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    const uint32_t period = PeriodFrames * FrameBytes;
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = period * QueuedPeriods;
    buffer.prebuf = static_cast<uint32_t>(-1); // playback starts once the queue is full
    buffer.minreq = period;
    buffer.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    pa_stream* stream = output->stream_;
    if (pa_stream_connect_playback(stream, nullptr, &buffer, flags, nullptr, nullptr) < 0 ||
        !output->IterateUntil(
            [stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; })) {
        error = pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    pa_stream_set_underflow_callback(
        stream, [](pa_stream*, void* self) { static_cast<PulseOutput*>(self)->ranDry_ = true; },
        output.get());
    output->thread_ = std::thread([raw = output.get()] { raw->Run(); });
    return output;
}

void PulseOutput::Run() {
    sched_param param{};
    param.sched_priority = RealtimePriority;
    realTime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
    std::vector<float> left(PeriodFrames), right(PeriodFrames);
    while (running_.load(std::memory_order_relaxed)) {
        if (ranDry_) {
            Grow();
        }
        if (pa_stream_writable_size(stream_) >= static_cast<size_t>(PeriodFrames * FrameBytes)) {
            void* buffer = nullptr;
            size_t bytes = PeriodFrames * FrameBytes;
            if (pa_stream_begin_write(stream_, &buffer, &bytes) < 0 ||
                bytes < static_cast<size_t>(PeriodFrames * FrameBytes)) {
                break;
            }
            pa_usec_t latency = 0;
            int negative = 0;
            if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
                latencyMicros_.store(negative != 0 ? 0 : static_cast<int64_t>(latency),
                                     std::memory_order_relaxed);
            } else {
                latencyMicros_.store(int64_t{queued_} * PeriodFrames * 1'000'000 / sampleRate_,
                                     std::memory_order_relaxed);
            }
            render_(data_, PeriodFrames, left.data(), right.data());
            auto* out = static_cast<float*>(buffer);
            for (int i = 0; i < PeriodFrames; ++i) {
                out[2 * i] = left[i];
                out[2 * i + 1] = right[i];
            }
            if (pa_stream_write(stream_, buffer, PeriodFrames * FrameBytes, nullptr, 0,
                                PA_SEEK_RELATIVE) < 0) {
                break; // the server went away; the music stops, the program goes on
            }
            continue;
        }
        // Sleeps until the server asks for more, or Stop wakes it.
        if (pa_mainloop_iterate(loop_, 1, nullptr) < 0 ||
            !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
            break;
        }
    }
}

void PulseOutput::Grow() {
    ranDry_ = false;
    if (queued_ >= MaxQueuedPeriods) {
        return;
    }
    queued_ = std::min(queued_ + 4, MaxQueuedPeriods);
    queuedNow_.store(queued_);
    pa_buffer_attr buffer = *pa_stream_get_buffer_attr(stream_);
    buffer.tlength = static_cast<uint32_t>(queued_ * PeriodFrames * FrameBytes);
    buffer.prebuf = static_cast<uint32_t>(-1);
    if (pa_operation* o = pa_stream_set_buffer_attr(stream_, &buffer, nullptr, nullptr)) {
        pa_operation_unref(o);
    }
}

void PulseOutput::Stop() {
    running_.store(false);
    if (loop_ != nullptr) {
        pa_mainloop_wakeup(loop_);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PulseOutput::Finish() {
    Stop();
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return;
    }
    bool drained = false;
    pa_operation* drain = pa_stream_drain(
        stream_, [](pa_stream*, int, void* done) { *static_cast<bool*>(done) = true; }, &drained);
    // The queue holds a few milliseconds; a server that stopped answering is not waited for.
    for (int i = 0; i < DrainTimeoutMillis && !drained; ++i) {
        if (pa_mainloop_iterate(loop_, 0, nullptr) < 0) {
            break;
        }
        if (!drained) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (drain != nullptr) {
        pa_operation_unref(drain);
    }
}

PulseOutput::~PulseOutput() {
    Stop();
    if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) {
        pa_mainloop_free(loop_);
    }
}

} // namespace k3
