// Our own PulseAudio output (PipeWire answers as PulseAudio too). FluidSynth's PulseAudio driver
// asks the server to hold exactly one period: a period short enough for a stop to be heard at
// once leaves the server nothing to play when the audio thread is a moment late, and a period
// long enough not to run dry makes every stop late. Here the server holds many short periods:
// a stop waits for what the server holds and the fade, and the audio thread may be late by as
// much without a gap.
//
// The connection runs on a main loop of our own, iterated by the audio thread itself: libpulse's
// simple API and FluidSynth's driver hand every period to a second thread of libpulse's at
// normal priority, which a busy machine starves whatever the audio thread's priority.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace k3 {

class PulseOutput {
  public:
    // Renders `frames` frames into the two buffers, replacing what they held.
    using RenderFunction = void (*)(void* data, int frames, float* left, float* right);

    static constexpr int PeriodFrames = 128; // rendered and written at a time
    // What the server holds: 23 ms, so a stop is heard within about 26 ms of the key and a song
    // starts about 140 ms after the saver (bench/live_bench.sh, worst of 10 on an idle machine;
    // with every processor busy in a loop the stop stayed at 27 ms and no period ran dry). A
    // machine busy enough to run the server dry grows the queue below rather than dropping out
    // again and again.
    static constexpr int QueuedPeriods = 8;
    // Each time the server runs dry the queue grows by 4 periods, up to 70 ms: a
    // gap heard once is better than gaps heard all along.
    static constexpr int MaxQueuedPeriods = 24;
    // The audio thread asks for SCHED_FIFO at this priority, which puts it before every ordinary
    // thread of a busy machine and after the sound server's own real-time threads (PulseAudio
    // runs them at 5), so the client never delays the server it feeds. Where the system refuses
    // (no real-time limit for the user), it plays at normal priority.
    static constexpr int RealtimePriority = 4;

    // Null, with the reason in `error`, when no server takes the stream.
    static std::unique_ptr<PulseOutput> Open(uint32_t sampleRate, RenderFunction render, void* data,
                                             std::string& error);
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Stops rendering and waits (a little) until the server has played what it holds.
    void Finish();
    bool RealTime() const { return realTime_.load(); }
    // Periods the server holds now.
    int Queued() const { return queuedNow_.load(); }
    // How long a frame written now takes to be heard, as the server last told it; until it has,
    // the time of the periods it is asked to hold.
    int64_t LatencyMicros() const { return latencyMicros_.load(std::memory_order_relaxed); }

  private:
    PulseOutput() = default;
    void Run();
    void Stop();
    void Grow();
    // Iterates the main loop until `done` says so or the connection fails; false on failure.
    template <typename Done> bool IterateUntil(Done done);

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    int queued_ = QueuedPeriods; // audio thread only, once running
    bool ranDry_ = false;        // audio thread only: the server said it ran out
    RenderFunction render_ = nullptr;
    uint32_t sampleRate_ = 0;
    void* data_ = nullptr;
    std::atomic<bool> running_{true};
    std::atomic<bool> realTime_{false};
    std::atomic<int> queuedNow_{QueuedPeriods};
    std::atomic<int64_t> latencyMicros_{0};
    std::thread thread_;
};

} // namespace k3
