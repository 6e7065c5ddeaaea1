// Our own PulseAudio output (PipeWire answers as PulseAudio too). FluidSynth's PulseAudio driver
// asks the server to hold exactly one period: a period short enough for a stop to be heard at
// once leaves the server nothing to play when the audio thread is a moment late, and a period
// long enough not to run dry makes every stop late. Here the server holds many short periods:
// a stop waits for what the server holds and the fade, and the audio thread may be late by as
// much without a gap.
//
// The connection runs on a main loop of our own, iterated by the audio thread itself: libpulse's
// simple API and FluidSynth's driver hand every period to a second thread of libpulse's at
// normal priority, which a busy machine starves whatever the audio thread's priority. The same
// connection watches the server's other playback streams (sound_sharing.h says what it does
// about them), and when the server goes away the audio thread connects again, with a growing
// pause between tries; nothing of it ever waits on the program's thread or makes it wait.
//
// While the output is silent (others play, or there is no server) the audio thread renders
// nothing, so the driver's clock, which is the frames rendered, stands still and the song
// waits where it was. When it comes back after a long silence it waits for the program's side
// (WaitsToComeBack, ComeBack), which starts the song over first where any of it was heard.
#pragma once

#include "sound_sharing.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct pa_context;
struct pa_mainloop;
struct pa_sink_input_info;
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
    // The first try to reach a server that went away comes this soon, each next one twice as
    // late, up to MaxRetry: a server that is back is played to within about a second.
    static constexpr std::chrono::milliseconds FirstRetry{100};
    static constexpr std::chrono::milliseconds MaxRetry{1000};
    // How long Open waits for the server to take the connection and the stream. A local server
    // answers in a few milliseconds even on a busy machine; one that has not in this time is
    // stopped or hung, and the program's thread, which waits here, must still see a key at once.
    static constexpr std::chrono::milliseconds ConnectLimit{500};

    // Null, with the reason in `error`, when no server takes the stream.
    static std::unique_ptr<PulseOutput> Open(uint32_t sampleRate, RenderFunction render, void* data,
                                             OtherSound otherSound, std::string& error);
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

    // The audio thread renders: false while ours keeps still or there is no server.
    bool Sounding() const { return sounding_.load(std::memory_order_acquire); }

    // Program's thread. After a long silence the output waits until ComeBack lets it play; the
    // first `muteFrames` it renders then stay unheard (what fades of a song stopped meanwhile).
    bool WaitsToComeBack() const { return waiting_.load(std::memory_order_acquire); }
    void ComeBack(int muteFrames);

    // Any thread. While any reason holds, ours keeps still as it does beside others' sound: it
    // fades out and stops its stream, and plays again (from the song's start, after a long
    // silence) once none holds.
    enum class StillFor : unsigned { Level = 1, Sleep = 2 };
    void KeepStill(StillFor reason, bool still);

  private:
    enum class Phase {
        Connecting, // to a server that came back: the stream is not ready yet
        Playing,
        FadingOut, // others began to play
        Draining,  // the fade is written; the server plays what it holds, then we cork
        Silent,    // corked while others play, and until they have been quiet a while
        Waiting,   // corked, for ComeBack
        Lost,      // no server: the next try comes at retryAt_
    };
    using Clock = sharing::Clock;

    PulseOutput() = default;
    bool Connect();
    void Subscribe();
    bool OpenStream();
    void Run();
    void Step(Clock::time_point now);
    void WritePeriod(std::vector<float>& left, std::vector<float>& right);
    void Grow();
    void Cork(bool corked);
    void Resume(float fromGain);
    void Lose();
    void DropConnection();
    void Stop();
    bool Healthy() const;
    bool OthersPlaying() const;
    static constexpr std::chrono::microseconds Forever = std::chrono::microseconds::max();
    // Sleeps in the main loop until something happens, Stop wakes it, or `timeout` passes;
    // false when the loop broke.
    bool Wait(std::chrono::microseconds timeout);
    // Iterates the main loop until `done` says so or the connection fails; false on failure.
    // Iterates the loop until done() or the deadline (late is then set), or the connection fails.
    template <typename Done> bool IterateUntil(Done done, Clock::time_point deadline, bool& late);

    static void OnSinkInputEvent(pa_context* context, unsigned type, uint32_t index, void* self);
    static void OnSinkInput(pa_context* context, const pa_sink_input_info* info, int eol,
                            void* self);
    void Track(uint32_t index, OtherStream kind);

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    uint32_t sampleRate_ = 0;
    OtherSound otherSound_ = OtherSound::Yield;
    int queued_ = QueuedPeriods; // audio thread only, once running
    bool ranDry_ = false;        // audio thread only: the server said it ran out
    RenderFunction render_ = nullptr;
    void* data_ = nullptr;

    // Audio thread only, once running.
    Phase phase_ = Phase::Playing;
    std::vector<std::pair<uint32_t, OtherStream>> others_; // the server's other playing streams
    uint32_t ownClient_ = 0;
    Clock::time_point silentSince_{}; // when ours began to fade out
    Clock::time_point quietSince_{};  // when the last other stream that yields ended or paused
    Clock::time_point drainLimit_{};
    Clock::time_point retryAt_{};
    std::chrono::milliseconds retry_ = FirstRetry;
    bool drained_ = false;
    bool startOver_ = false; // the silence was no short break: the song starts again
    bool lostSaid_ = false;
    int muteLeft_ = 0;
    GainRamp gain_;

    std::atomic<bool> running_{true};
    std::atomic<bool> realTime_{false};
    std::atomic<int> queuedNow_{QueuedPeriods};
    std::atomic<int64_t> latencyMicros_{0};
    std::atomic<bool> sounding_{false};
    std::atomic<bool> waiting_{false};
    std::atomic<bool> comeBack_{false};
    std::atomic<unsigned> still_{0}; // the StillFor reasons that hold
    std::atomic<int> muteRequest_{0};
    std::thread thread_;
};

} // namespace k3
