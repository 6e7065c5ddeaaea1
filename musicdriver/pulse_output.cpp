/*
 * Plays rendered sound through a PulseAudio server, period by period, and gives way when other
 * programs play. Open connects, starts watching the other streams and opens a corked stream on the
 * caller's thread, then starts the audio thread, which owns the main loop until Stop joins it.
 * That thread steps through phases: playing, fading out, draining, silent, then playing on or
 * waiting for the driver to start the song over; a lost server leads to timed tries to reconnect.
 * Callbacks run inside the loop's dispatch on the same thread, so the list of other streams needs
 * no lock, while other threads signal through atomics and a wakeup.
 */
#include "pulse_output.h"

#include "problem_lines.h"

#include <pthread.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <sched.h>

#include <algorithm>
#include <vector>

namespace k3 {

namespace {

constexpr int FrameBytes = 2 * sizeof(float);
// Two floats of 4 bytes make a frame of 8, so a period of 256 frames, for example, would be 2048
// bytes.
constexpr int PeriodBytes = PulseOutput::PeriodFrames * FrameBytes;
constexpr int DrainTimeoutMillis = 200;
// A fade the server has not confirmed as played by then is corked all the same: the queue holds
// 70 ms at the most.
constexpr std::chrono::milliseconds FadeDrainLimit{300};
constexpr std::size_t ExpectedOtherStreams = 64; // room made once, off the audio thread

// The freedesktop icon of sound and video programs, which every icon theme has.
constexpr const char* IconName = "applications-multimedia";

// What desktops read off a stream: mixers show the name and icon, and the tools that pause or
// duck other programs' sound go by the role.
pa_proplist* ApplicationProperties() {
    pa_proplist* p = pa_proplist_new();
    pa_proplist_sets(p, PA_PROP_APPLICATION_NAME, "Kadenzo");
    pa_proplist_sets(p, PA_PROP_APPLICATION_ID, "kadenzo");
    pa_proplist_sets(p, PA_PROP_APPLICATION_ICON_NAME, IconName);
    return p;
}

pa_proplist* StreamProperties() {
    pa_proplist* p = pa_proplist_new();
    pa_proplist_sets(p, PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(p, PA_PROP_MEDIA_NAME, "Music");
    pa_proplist_sets(p, PA_PROP_APPLICATION_ICON_NAME, IconName);
    return p;
}

// Dropping the reference does not cancel the operation: its callback still comes. Null is what
// PulseAudio returns when a request could not be made.
void Release(pa_operation* operation) {
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

} // namespace

// Runs the loop on the calling thread until done() holds. False means a broken connection or a
// passed deadline; only the second sets late, so the caller must start it as false to pick the
// right error text.
template <typename Done>
bool PulseOutput::IterateUntil(Done done, Clock::time_point deadline, bool& late) {
    while (!done()) {
        const auto left = deadline - Clock::now();
        if (!Healthy()) {
            return false;
        }
        if (left <= Clock::duration::zero()) {
            late = true;
            return false;
        }
        // The cast rounds down, so less than a microsecond left would become a wait of 0 and the
        // loop would spin. The extra microsecond carries the wait just past the deadline.
        if (!Wait(std::chrono::duration_cast<std::chrono::microseconds>(left) +
                  std::chrono::microseconds(1))) {
            return false;
        }
    }
    return true;
}

// The states on the way to ready count as good too, so a connection still being made is healthy. A
// missing stream is no fault, since one is opened only after the context is ready.
bool PulseOutput::Healthy() const {
    return context_ != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
           (stream_ == nullptr || PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)));
}

// One pass of the main loop, with callbacks run in the dispatch. PulseAudio takes -1 as no limit,
// so a time already past is raised to 0 and does not turn into an endless wait; the upper bound,
// about 18 minutes, keeps the value within an int.
bool PulseOutput::Wait(std::chrono::microseconds timeout) {
    const int micros =
        timeout == Forever
            ? -1
            : static_cast<int>(std::clamp<int64_t>(timeout.count(), 0, int64_t{1} << 30));
    return pa_mainloop_prepare(loop_, micros) >= 0 && pa_mainloop_poll(loop_) >= 0 &&
           pa_mainloop_dispatch(loop_) >= 0;
}

// An early return destroys the half-made output, whose destructor copes with a missing loop,
// context, stream or thread. Both waits below share one deadline, so a slow context leaves less
// time for the stream.
std::unique_ptr<PulseOutput> PulseOutput::Open(uint32_t sampleRate, RenderFunction render,
                                               void* data, OtherSound otherSound,
                                               std::string& error) {
    std::unique_ptr<PulseOutput> output(new PulseOutput);
    output->render_ = render;
    output->data_ = data;
    output->sampleRate_ = sampleRate;
    output->otherSound_ = otherSound;
    output->others_.reserve(ExpectedOtherStreams);
    output->loop_ = pa_mainloop_new();
    if (output->loop_ == nullptr) {
        error = "no PulseAudio main loop";
        return nullptr;
    }
    if (!output->Connect()) {
        error = "cannot reach a PulseAudio server";
        return nullptr;
    }
    pa_context* context = output->context_;
    // A server that takes the connection and never answers (a stopped one) must not hold the
    // thread that opens the output: the program's, which is the one that must see the first key.
    const Clock::time_point deadline = Clock::now() + ConnectLimit;
    bool late = false;
    const std::string lateError = "the PulseAudio server did not answer within " +
                                  std::to_string(ConnectLimit.count()) + " ms";
    if (!output->IterateUntil(
            [context] { return pa_context_get_state(context) == PA_CONTEXT_READY; }, deadline,
            late)) {
        error = late ? lateError : pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    // Has to follow the ready state, because the server gives the client its index only while
    // connecting.
    output->Subscribe();
    if (!output->OpenStream()) {
        error = pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    pa_stream* stream = output->stream_;
    // The other streams' list was asked for before the stream, so it has come by now.
    if (!output->IterateUntil([stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                              deadline, late)) {
        error = late ? lateError : pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    const auto now = Clock::now();
    if (output->OthersPlaying()) {
        output->phase_ = Phase::Silent;
        output->silentSince_ = now;
        output->startOver_ = true; // nothing was heard yet; the driver knows it needs no restart
    } else {
        output->Resume(1.0f);
    }
    // Started last: up to here the phase and the loop belong to the caller's thread, so they could
    // be set without a lock. The raw pointer stays good because the destructor joins the thread
    // first.
    output->thread_ = std::thread([raw = output.get()] { raw->Run(); });
    return output;
}

bool PulseOutput::Connect() {
    pa_proplist* properties = ApplicationProperties();
    context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Kadenzo", properties);
    pa_proplist_free(properties);
    // Success means only that the attempt has begun; the ready state comes later, through the
    // loop. The flag keeps the library from starting a server where none runs.
    return context_ != nullptr &&
           pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseOutput::Subscribe() {
    ownClient_ = pa_context_get_index(context_);
    // Stream indexes belong to one connection, so none may be carried over to the next. With
    // PlayOver the list then stays empty, and no other stream makes the music yield or duck.
    others_.clear();
    if (otherSound_ == OtherSound::PlayOver) {
        return;
    }
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self) {
            OnSinkInputEvent(c, type, index, self);
        },
        this);
    // Subscribed first, listed after: what changes between the two comes as an event.
    Release(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
    Release(pa_context_get_sink_input_info_list(context_, &PulseOutput::OnSinkInput, this));
}

void PulseOutput::OnSinkInputEvent(pa_context* context, unsigned type, uint32_t index, void* self) {
    auto* output = static_cast<PulseOutput*>(self);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        return;
    }
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        output->Track(index, OtherStream::Ignored);
    } else {
        // The event carries only the index, so the details are asked for and reach OnSinkInput
        // later. A removed stream has none left to ask for and is dropped at once.
        Release(pa_context_get_sink_input_info(context, index, &PulseOutput::OnSinkInput, self));
    }
}

void PulseOutput::OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    if (eol != 0 || info == nullptr) {
        return; // the end of a list, or a stream gone before its details came
    }
    auto* output = static_cast<PulseOutput*>(self);
    // The role is null for a stream that sets none. A stream reported twice, by the list and by an
    // event, still has one entry, as Track overwrites an index it knows.
    output->Track(info->index,
                  ClassifyOtherStream(info->client == output->ownClient_, info->corked != 0,
                                      pa_proplist_gets(info->proplist, PA_PROP_MEDIA_ROLE)));
}

void PulseOutput::Track(uint32_t index, OtherStream kind) {
    // Compared with the state after the change, so quietSince_ is set only when the last yielding
    // stream stops. The end of one of two such streams does not start the wait.
    const bool wasPlaying = OthersPlaying();
    auto known = std::find_if(others_.begin(), others_.end(),
                              [index](const auto& other) { return other.first == index; });
    if (kind == OtherStream::Ignored) {
        if (known != others_.end()) {
            others_.erase(known);
        }
    } else if (known != others_.end()) {
        known->second = kind;
    } else {
        others_.emplace_back(index, kind);
    }
    if (wasPlaying && !OthersPlaying()) {
        quietSince_ = Clock::now();
    }
}

bool PulseOutput::OthersPlaying() const {
    return std::any_of(others_.begin(), others_.end(),
                       [](const auto& other) { return other.second == OtherStream::Yields; });
}

bool PulseOutput::OpenStream() {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.channels = 2;
    spec.rate = sampleRate_;
    pa_proplist* properties = StreamProperties();
    stream_ = pa_stream_new_with_proplist(context_, "Music", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr) {
        return false;
    }
    // A new stream starts from the usual queue again; what Grow added for the old one is
    // forgotten.
    queued_ = QueuedPeriods;
    queuedNow_.store(queued_);
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = PeriodBytes * QueuedPeriods;
    buffer.prebuf = static_cast<uint32_t>(-1); // playback starts once the queue is full
    // The server asks for a whole period or more at a time, which is the amount WritePeriod hands
    // over.
    buffer.minreq = PeriodBytes;
    buffer.fragsize = static_cast<uint32_t>(-1);
    // Corked until the audio thread knows whether anyone else plays.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
        return false;
    }
    // Only leaves a mark. The queue is made longer at the next WritePeriod, outside the callback.
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseOutput*>(self)->ranDry_ = true; },
        this);
    return true;
}

void PulseOutput::Run() {
    sched_param param{};
    param.sched_priority = RealtimePriority;
    // The system may refuse real-time priority to an ordinary user; the thread then goes on at
    // normal priority and the result is kept in realTime_.
    realTime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
    std::vector<float> left(PeriodFrames), right(PeriodFrames);
    while (running_.load(std::memory_order_relaxed)) {
        // Checked before Step, whose phases use the stream and context without testing them for
        // null.
        if (phase_ != Phase::Lost && !Healthy()) {
            Lose();
        }
        const auto now = Clock::now();
        Step(now);
        const bool writes = phase_ == Phase::Playing || phase_ == Phase::FadingOut;
        if (writes && pa_stream_writable_size(stream_) >= static_cast<size_t>(PeriodBytes)) {
            WritePeriod(left, right);
            // Fills the queue without sleeping, yet passes through Step between periods, so a call
            // to KeepStill or the end of a fade is noticed before the next one is written.
            continue;
        }
        // Sleeps until the server asks for more or says something, a pause is over, or Stop or
        // ComeBack wakes it.
        std::chrono::microseconds timeout = Forever;
        if (phase_ == Phase::Lost) {
            timeout = std::chrono::duration_cast<std::chrono::microseconds>(retryAt_ - now);
        } else if (phase_ == Phase::Draining) {
            // Wakes often enough to notice the drain limit even when the server never confirms.
            timeout = std::chrono::milliseconds(5);
        } else if (phase_ == Phase::Silent && !OthersPlaying() &&
                   still_.load(std::memory_order_acquire) == 0) {
            // May come out negative when the pause is already over; Wait then polls without
            // sleeping.
            timeout = std::chrono::duration_cast<std::chrono::microseconds>(quietSince_ +
                                                                            sharing::Settle - now);
        }
        // Calling Lose while already lost would push the next try further off each time.
        if (!Wait(timeout) && phase_ != Phase::Lost) {
            Lose();
        }
    }
}

// Makes one change of phase at the most per call. OthersPlaying and the still_ bits are joined
// into one wish to yield, so another program's sound and a request to keep still take the same
// road.
void PulseOutput::Step(Clock::time_point now) {
    const bool yield = OthersPlaying() || still_.load(std::memory_order_acquire) != 0;
    switch (phase_) {
    case Phase::Lost:
        if (now >= retryAt_) {
            // Doubled before the try, so waits of 1, 2, 4 and 8 seconds would follow a first retry
            // of 1 second, up to MaxRetry. Only a stream that becomes ready sets it back.
            retry_ = std::min(retry_ * 2, MaxRetry);
            retryAt_ = now + retry_;
            if (Connect()) {
                phase_ = Phase::Connecting;
            } else {
                DropConnection();
            }
        }
        break;
    case Phase::Connecting:
        // Passed twice on the way back: once to open the stream when the context is ready, and
        // again when the stream itself is.
        if (pa_context_get_state(context_) == PA_CONTEXT_READY && stream_ == nullptr) {
            Subscribe();
            if (!OpenStream()) {
                Lose();
            }
        } else if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
            SayProblem("K3_MULTI: the sound server is back; the song starts again\n");
            lostSaid_ = false;
            retry_ = FirstRetry;
            startOver_ = true;
            silentSince_ = now;
            // Dated back by the settling time, so a server that returns with nobody else playing
            // is not waited for once more.
            quietSince_ = now - sharing::Settle;
            phase_ = Phase::Silent;
        }
        break;
    case Phase::Playing:
        if (yield) {
            silentSince_ = now;
            gain_.Target(0.0f);
            phase_ = Phase::FadingOut;
        } else {
            const bool duck = std::any_of(others_.begin(), others_.end(), [](const auto& other) {
                return other.second == OtherStream::Ducks;
            });
            gain_.Target(duck ? sharing::DuckGain : 1.0f);
        }
        break;
    case Phase::FadingOut:
        // The comparison is exact, so the fade has to land on 0 itself. The gain moves only as
        // WritePeriod applies it, which is why this phase keeps writing.
        if (gain_.Gain() == 0.0f) {
            drained_ = false;
            drainLimit_ = now + FadeDrainLimit;
            // Corking at once would cut off the end of the fade still in the queue, so the server
            // is asked to say when all of it has been played.
            Release(pa_stream_drain(
                stream_,
                [](pa_stream*, int, void* self) {
                    static_cast<PulseOutput*>(self)->drained_ = true;
                },
                this));
            phase_ = Phase::Draining;
        }
        break;
    case Phase::Draining:
        if (drained_ || now >= drainLimit_) {
            Cork(true);
            phase_ = Phase::Silent;
        }
        break;
    case Phase::Silent:
        switch (sharing::WhenSilent(now, silentSince_, yield, quietSince_)) {
        case sharing::ComeBack::Not:
            break;
        case sharing::ComeBack::PlayOn:
            // Playing on makes sense only when the song was interrupted here. After a lost server,
            // or when nothing was heard yet, the song starts over however short the silence was.
            if (!startOver_) {
                Resume(0.0f);
                break;
            }
            [[fallthrough]];
        case sharing::ComeBack::StartOver:
            startOver_ = true;
            phase_ = Phase::Waiting;
            // Tells the driver to prepare the restart; the thread then keeps still until ComeBack
            // answers.
            waiting_.store(true, std::memory_order_release);
            break;
        }
        break;
    case Phase::Waiting:
        if (yield) {
            // Someone else began to play before the driver answered. startOver_ stays set, so the
            // next return is again a restart.
            waiting_.store(false, std::memory_order_release);
            phase_ = Phase::Silent;
        } else if (comeBack_.exchange(false, std::memory_order_acq_rel)) {
            waiting_.store(false, std::memory_order_release);
            muteLeft_ = muteRequest_.load(std::memory_order_relaxed);
            Resume(1.0f);
        }
        break;
    }
}

void PulseOutput::WritePeriod(std::vector<float>& left, std::vector<float>& right) {
    if (ranDry_) {
        Grow();
    }
    void* buffer = nullptr;
    size_t bytes = PeriodBytes;
    // The server may grant less room than asked for, but render_ makes whole periods only, so a
    // smaller buffer cannot be used.
    if (pa_stream_begin_write(stream_, &buffer, &bytes) < 0 ||
        bytes < static_cast<size_t>(PeriodBytes)) {
        Lose();
        return;
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
        latencyMicros_.store(negative != 0 ? 0 : static_cast<int64_t>(latency),
                             std::memory_order_relaxed);
    } else {
        // Without timing from the server, a full queue is assumed: 4 periods of 256 frames at
        // 48,000 Hz would give 21,333 microseconds. The 64-bit factor comes first so that the
        // product cannot overflow an int.
        latencyMicros_.store(int64_t{queued_} * PeriodFrames * 1'000'000 / sampleRate_,
                             std::memory_order_relaxed);
    }
    render_(data_, PeriodFrames, left.data(), right.data());
    auto* out = static_cast<float*>(buffer);
    // Muted frames are rendered all the same, so the song's time runs on. The mute can end inside
    // a period: with 300 frames left and periods of 256, one is silent and 44 frames of the next.
    for (int i = 0; i < PeriodFrames; ++i) {
        const bool muted = muteLeft_ > 0;
        muteLeft_ -= muted ? 1 : 0;
        out[2 * i] = muted ? 0.0f : left[i];
        out[2 * i + 1] = muted ? 0.0f : right[i];
    }
    gain_.Apply(out, PeriodFrames);
    if (pa_stream_write(stream_, buffer, PeriodBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        Lose();
    }
}

void PulseOutput::Grow() {
    ranDry_ = false;
    if (queued_ >= MaxQueuedPeriods) {
        return;
    }
    // Four periods more each time, up to the limit: 10 queued with a limit of 12 would become 12.
    // The queue does not shrink again while this stream lives.
    queued_ = std::min(queued_ + 4, MaxQueuedPeriods);
    queuedNow_.store(queued_);
    pa_buffer_attr buffer = *pa_stream_get_buffer_attr(stream_);
    buffer.tlength = static_cast<uint32_t>(queued_ * PeriodBytes);
    // Lets the server derive the prebuffer again from the new, longer target.
    buffer.prebuf = static_cast<uint32_t>(-1);
    Release(pa_stream_set_buffer_attr(stream_, &buffer, nullptr, nullptr));
}

void PulseOutput::Cork(bool corked) {
    sounding_.store(!corked, std::memory_order_release);
    if (corked) {
        Release(pa_stream_cork(stream_, 1, nullptr, nullptr));
    } else {
        // What is left of the fade is dropped, so the music comes back at once.
        Release(pa_stream_flush(stream_, nullptr, nullptr));
        Release(pa_stream_cork(stream_, 0, nullptr, nullptr));
    }
}

// The one way into Playing. Song starts pass 1 and sound in full at once; a paused song passes 0
// and fades in where it stopped.
void PulseOutput::Resume(float fromGain) {
    startOver_ = false;
    ranDry_ = false; // the server ran dry because ours paused, not because it was late
    gain_.Set(fromGain);
    gain_.Target(1.0f);
    Cork(false);
    phase_ = Phase::Playing;
}

// The mute length is stored first and the flag released after it, so Step cannot see the flag with
// an old length. The wakeup is needed because a waiting thread may sleep without limit.
void PulseOutput::ComeBack(int muteFrames) {
    muteRequest_.store(muteFrames, std::memory_order_relaxed);
    comeBack_.store(true, std::memory_order_release);
    pa_mainloop_wakeup(loop_);
}

// Each reason has its own bit, so lifting one does not end the stillness another still asks for:
// bits 1 and 2 together are 3, and clearing 1 leaves 2. The thread is woken only when the bit
// really changed.
void PulseOutput::KeepStill(StillFor reason, bool still) {
    const unsigned bit = static_cast<unsigned>(reason);
    const unsigned before = still ? still_.fetch_or(bit, std::memory_order_acq_rel)
                                  : still_.fetch_and(~bit, std::memory_order_acq_rel);
    if (((before & bit) != 0) != still) {
        pa_mainloop_wakeup(loop_);
    }
}

void PulseOutput::Lose() {
    if (!lostSaid_) {
        // Said once for each time it goes away, however many tries it takes to come back.
        SayProblem("K3_MULTI: the sound server went away; the music waits for it to come "
                   "back\n");
        lostSaid_ = true;
    }
    DropConnection();
    // Both flags are cleared so that the driver neither counts on sound nor answers a restart that
    // can no longer happen.
    sounding_.store(false, std::memory_order_release);
    waiting_.store(false, std::memory_order_release);
    phase_ = Phase::Lost;
    retryAt_ = Clock::now() + retry_;
}

// Callbacks are taken off first, so disconnecting cannot call back into the object, and the stream
// goes before its context. The loop is kept for the next Connect. A second call does nothing more.
void PulseOutput::DropConnection() {
    if (stream_ != nullptr) {
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    others_.clear();
}

void PulseOutput::Stop() {
    // Cleared before the wakeup; the other way round the thread could wake, find it still set and
    // go back to sleep. The joinable test lets Finish and the destructor both call this.
    running_.store(false);
    if (loop_ != nullptr) {
        pa_mainloop_wakeup(loop_);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PulseOutput::Finish() {
    // Once the thread is joined, the loop may be run from the calling thread, as the drain below
    // does.
    Stop();
    // A stream that keeps still, or is gone, holds nothing to be heard.
    if (!Sounding() || stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return;
    }
    bool drained = false;
    pa_operation* drain = pa_stream_drain(
        stream_, [](pa_stream*, int, void* done) { *static_cast<bool*>(done) = true; }, &drained);
    // The queue holds a few milliseconds; a server that stopped answering is not waited for.
    for (int i = 0; i < DrainTimeoutMillis && !drained; ++i) {
        // Does not block, so the sleep sets the pace: about 1 ms a pass, and some 200 ms in all
        // when no answer comes.
        if (pa_mainloop_iterate(loop_, 0, nullptr) < 0) {
            break;
        }
        if (!drained) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Release(drain);
}

PulseOutput::~PulseOutput() {
    Stop();
    // The context was built on the loop's interface, so it must be gone before the loop is freed.
    DropConnection();
    if (loop_ != nullptr) {
        pa_mainloop_free(loop_);
    }
}

} // namespace k3
