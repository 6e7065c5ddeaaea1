// The synth played live through FluidSynth's audio driver with our own render callback. The
// program's thread stamps each message with its frame and passes it through a lock-free ring;
// the audio thread renders in the synth's 64-frame blocks and applies every message before the
// block in which it is due. Only the audio thread touches the synth.
#pragma once

#include "fluid_handles.h"
#include "sink.h"
#include "spsc_ring.h"
#include "synth.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace k3 {

struct TimedMessage {
    uint64_t frame;
    uint32_t generation; // messages of an older generation were cut off by a stop
    MidiMessage message;
};

// The part shared by the two threads, apart from the audio driver so that tests can play the
// audio thread's role themselves.
class LiveRenderer {
  public:
    static constexpr std::size_t RingCapacity = 8192; // messages ahead of the audio thread

    explicit LiveRenderer(Synth& synth) : synth_(synth) {}

    // Program's thread.
    bool Post(uint64_t frame, const MidiMessage& message) {
        return ring_.Push({frame, generation_.load(std::memory_order_relaxed), message});
    }
    bool HasRoom() const { return !ring_.Full(); }
    // Drops every message not yet applied and silences the synth at the next block.
    void CutOff() { generation_.fetch_add(1, std::memory_order_release); }
    uint64_t PlayedFrame() const { return played_.load(std::memory_order_acquire); }
    bool Quiet() const { return voices_.load(std::memory_order_acquire) == 0 && ring_.Empty(); }

    // Audio thread: renders `frames` frames into the two float buffers (added to them).
    void Render(int frames, float* left, float* right);

  private:
    void ApplyDue(uint64_t beforeFrame);

    Synth& synth_;
    SpscRing<TimedMessage, RingCapacity> ring_;
    std::atomic<uint32_t> generation_{0};
    std::atomic<uint64_t> played_{0};
    std::atomic<int> voices_{0};
    uint32_t seenGeneration_ = 0; // audio thread only
};

class LiveSink final : public Sink {
  public:
    // Opens FluidSynth's audio driver `audioDriver`, or when that is empty the first of those
    // that a Debian machine may offer which opens. Null, with the synth handed back and the
    // reason on stderr, when none opens; the caller then falls back to a file.
    static std::unique_ptr<LiveSink> Create(std::unique_ptr<Synth>& synth,
                                            const std::string& audioDriver);
    const std::string& AudioDriver() const { return audioDriver_; }
    ~LiveSink() override;

    void Message(uint64_t frame, uint64_t tick, const MidiMessage& message) override;
    void Silence(uint64_t frame) override;
    bool HasRoom() const override { return renderer_.HasRoom(); }
    bool Quiet() const override { return renderer_.Quiet(); }
    uint64_t PlayedFrame() const { return renderer_.PlayedFrame(); }

  private:
    explicit LiveSink(std::unique_ptr<Synth> synth);
    static int Callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

    std::unique_ptr<Synth> synth_;
    std::string audioDriver_;
    LiveRenderer renderer_;
    FluidAudioDriver driver_; // last, so it stops before anything it calls goes away
};

} // namespace k3
