// The synth played live: through our own PulseAudio stream (pulse_output.h) or, where K3.INI's
// AudioDriver names another or there is no sound server, one of FluidSynth's own audio drivers,
// each calling our render callback. The program's thread stamps each message with its frame and
// passes it through a lock-free ring; the audio thread renders in the synth's 64-frame blocks and
// applies every message before the block in which it is due. Only the audio thread renders; each
// song's synth is made on the program's thread, handed over through the ring, and handed back
// through a second ring once it has faded out, to be deleted where it was made.
#pragma once

#include "fluid_handles.h"
#include "mixer.h"
#include "note_feed_writer.h"
#include "pulse_output.h"
#include "sink.h"
#include "spsc_ring.h"
#include "synth.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace k3 {

struct TimedMessage {
    uint64_t frame;
    uint32_t generation; // messages of an older generation were cut off by a stop
    MidiMessage message;
    Synth* start = nullptr; // set: not a message, the song's synth starts playing on `frame`
};

// The part shared by the two threads, apart from the audio driver so that tests can play the
// audio thread's role themselves.
class LiveRenderer {
  public:
    static constexpr std::size_t RingCapacity = 8192; // messages ahead of the audio thread
    static constexpr std::size_t ReturnCapacity = 16; // synths on their way back

    // Program's thread.
    [[nodiscard]] bool Post(uint64_t frame, const MidiMessage& message) {
        return ring_.Push({frame, generation_.load(std::memory_order_relaxed), message});
    }
    // The song of the current generation starts on `frame`, a multiple of SynthBlock, on
    // `synth`, which the audio thread uses until it hands it back through TakeRetired.
    [[nodiscard]] bool PostStart(uint64_t frame, Synth* synth) {
        return ring_.Push({frame, generation_.load(std::memory_order_relaxed), {}, synth});
    }
    bool HasRoom() const { return !ring_.Full(); }
    // Drops every message not yet applied; what plays fades out from the next block on.
    void CutOff() { generation_.fetch_add(1, std::memory_order_release); }
    uint64_t PlayedFrame() const { return played_.load(std::memory_order_acquire); }
    bool Quiet() const { return quiet_.load(std::memory_order_acquire) && ring_.Empty(); }
    // Nothing plays or fades, and nothing waits to: what was stopped has faded out.
    bool Idle() const { return idle_.load(std::memory_order_acquire) && ring_.Empty(); }
    // A synth that the audio thread no longer uses; null when there is none.
    Synth* TakeRetired();
    // From now on the audio thread publishes what it plays to `feed`, and the frames it renders
    // are heard `latencyNanos` after it renders them (the output's latency, kept up to date).
    void UseFeed(NoteFeedWriter* feed) { feed_.store(feed, std::memory_order_release); }
    void SetOutputLatency(int64_t nanos) { latencyNanos_.store(nanos, std::memory_order_relaxed); }
    // The music's level (music_level.h), from the program's thread; Sleep, from any thread, takes
    // it to silence at once and for good.
    void SetLevel(float gain) { level_.store(gain, std::memory_order_relaxed); }
    void Sleep() { asleep_.store(true, std::memory_order_release); }
    // The audio thread has brought the level to exact silence.
    bool Silenced() const { return silenced_.load(std::memory_order_acquire); }

    // Audio thread: renders `frames` frames into the two float buffers, replacing what they held.
    void Render(int frames, float* left, float* right);

  private:
    void ApplyDue(uint64_t blockStart, uint64_t beforeFrame);
    void Retire(Synth* synth);

    Mixer mixer_;
    SpscRing<TimedMessage, RingCapacity> ring_;
    SpscRing<Synth*, ReturnCapacity> retired_;
    std::atomic<uint32_t> generation_{0};
    std::atomic<uint64_t> played_{0};
    std::atomic<bool> quiet_{true};
    std::atomic<bool> idle_{true};
    std::atomic<NoteFeedWriter*> feed_{nullptr};
    std::atomic<int64_t> latencyNanos_{0};
    std::atomic<float> level_{1.0f};
    std::atomic<bool> asleep_{false};
    std::atomic<bool> silenced_{false};
    NoteFeedWriter* playingFeed_ = nullptr;        // audio thread only: feed_ for this render
    uint32_t seenGeneration_ = 0;                  // audio thread only
    std::array<Synth*, ReturnCapacity> waiting_{}; // audio thread only: the return ring was full
    std::size_t waitingCount_ = 0;
};

class LiveSink final : public Sink {
  public:
    // Opens FluidSynth's audio driver `audioDriver`, or when that is empty the first of those
    // that a Debian machine may offer which opens. `first` plays the first song; later songs
    // get synths made with `options`. Null, with `first` handed back and the drivers tried in
    // `notOpened` (empty when there were none to try), when no driver opens; the caller then
    // falls back to a file and says so in one line.
    static std::unique_ptr<LiveSink> Create(std::unique_ptr<Synth>& first,
                                            const SynthOptions& options,
                                            const std::string& audioDriver, OtherSound otherSound,
                                            std::string& notOpened);
    ~LiveSink() override;

    uint64_t PrepareSong(uint64_t earliest) override;
    void Upcoming(const MidiMessage& message) override;
    void BeginSong() override;
    void Message(uint64_t frame, uint64_t tick, const MidiMessage& message) override;
    void Silence(uint64_t frame) override;
    void RenderTo(uint64_t frame) override;
    bool HasRoom() const override { return renderer_.HasRoom(); }
    bool Quiet() const override { return renderer_.Quiet(); }
    // Lets a stopped song fade out and the device play what it holds before it closes, so the
    // music never ends with a click.
    bool Close() override;
    void UseBalance(const std::shared_ptr<const FontBalance>& balance, double gain) override;
    void Level(const MusicLevel& level) override;
    // From any thread: the machine is going to sleep. The music fades out at once (within the
    // 23 ms fade and what the sound server holds) and the stream stops, for the rest of the run.
    void Sleep();
    // Nothing of the music is heard any more: the stream is stopped, or silent.
    bool Asleep() const;
    uint64_t PlayedFrame() const { return renderer_.PlayedFrame(); }
    void UseFeed(NoteFeedWriter* feed) { renderer_.UseFeed(feed); }
    // The output waits to play again after a long silence (pulse_output.h). True when some of
    // the song playing had been heard before: the driver ends it, so that the program starts a
    // song afresh, and the output plays once it has stopped. Otherwise it plays at once.
    bool SongCutShort();

  private:
    LiveSink(std::unique_ptr<Synth> first, SynthOptions options);
    static int Callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
    static void RenderPulse(void* data, int frames, float* left, float* right);
    void DeleteRetired();

    SynthOptions options_;
    std::unique_ptr<Synth> spare_;
    std::unique_ptr<Synth> next_;                    // made for the song about to start
    std::vector<std::unique_ptr<Synth>> owned_;      // handed to the audio thread, not yet back
    Synth* current_ = nullptr;                       // the song's, for loading its presets ahead
    std::array<uint8_t, midi::ChannelCount> bank_{}; // each channel's bank, as the song selected it
    struct Preset {
        uint8_t channel, bank, program;
    };
    std::vector<Preset> upcoming_; // what the next song's queued records will choose
    std::array<uint8_t, midi::ChannelCount> upcomingBank_{};
    uint64_t origin_ = 0;
    uint64_t lostMessages_ = 0; // messages the ring had no room for
    LiveRenderer renderer_;
    FluidSettings driverSettings_;
    // Last, so that they stop before anything they call goes away: our own PulseAudio output,
    // or another of FluidSynth's drivers.
    std::unique_ptr<PulseOutput> pulse_;
    std::atomic<const PulseOutput*> pulseOpened_{nullptr}; // pulse_, for the audio thread
    FluidAudioDriver driver_;
};

} // namespace k3
