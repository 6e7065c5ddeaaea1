// The synth rendered offline, as fast as the driver is called, into a WAV file: 16-bit stereo
// PCM at the synth's rate. FluidSynth applies a message at the start of its next 64-frame block,
// so a message due on frame f is heard from HeardFrame(f): the messages of one block are gathered
// and handed over together at its start, and the synth renders the blocks between in one call,
// so the file is as long as the song's tempo map says and a dense song does not split the render
// at every message. Each song plays on a fresh synth of its own (see mixer.h); the float output
// is limited, then converted.
#pragma once

#include "kernel/output_file.h"
#include "mixer.h"
#include "output_names.h"
#include "sink.h"
#include "synth.h"

#include <memory>
#include <string>
#include <vector>

namespace k3 {

constexpr uint64_t WaveFrameBytes = 4; // 16-bit stereo
// A RIFF size field is 32 bits, and holds the data's size plus the 36 bytes of header before it.
constexpr uint64_t MaxWaveDataBytes = 0xFFFFFFFFull - 36;

struct WaveLimits {
    // Audio beyond this many bytes of a file is not written (the file stays a whole WAV).
    uint64_t maxDataBytes = MaxWaveDataBytes;
    // Every song replaces the file of the one before, so the disk holds one song at a time.
    bool latestSongOnly = false;
};

class WaveSink final : public Sink {
  public:
    // `first` is the synth for the first song (made by the caller to check the SoundFont);
    // later songs get synths made with `options`.
    WaveSink(std::unique_ptr<Synth> first, SynthOptions options, std::string pattern,
             WaveLimits limits = {});

    uint64_t PrepareSong(uint64_t earliest) override;
    void BeginSong() override;
    void EndSong() override;
    void Message(uint64_t frame, uint64_t tick, const MidiMessage& message) override;
    void Silence(uint64_t frame) override;
    void RenderTo(uint64_t frame) override;
    void Level(const MusicLevel& level) override { mixer_.SetLevel(level.gain, Mixer::SlowGlide); }
    bool Quiet() const override { return mixer_.Quiet(); }
    [[nodiscard]] bool Close() override;

    uint64_t RenderedFrame() const { return rendered_; }
    // The frame from which a message due on `frame` is heard: the start of the first block of
    // the song's synth that begins at or after it (a song's synth starts its blocks on the
    // song's first frame).
    uint64_t HeardFrame(uint64_t frame) const;

  private:
    void OpenFile();
    void FinishFile();
    bool OneFilePerSong() const { return limits_.latestSongOnly || IsPerSongPattern(pattern_); }
    // Fades out whatever plays and renders until nothing is left of it.
    void FadeOut();
    void Convert(int frames);
    void CollectFinished(); // deletes the synths that have faded out
    void RenderFrames(uint64_t frame);
    void ApplyGathered();

    SynthOptions options_;
    std::unique_ptr<Synth> spare_;   // made and not yet played
    std::unique_ptr<Synth> playing_; // the current song's
    std::vector<std::unique_ptr<Synth>> fading_;
    Mixer mixer_;
    uint64_t origin_ = 0;       // where the next song starts
    uint32_t ditherSample_ = 0; // the number of the next sample since the song began
    std::string pattern_;
    WaveLimits limits_;
    win16::OutputFile file_;
    bool cut_ = false; // the file reached its limit
    unsigned songs_ = 0;
    bool failed_ = false;
    uint64_t rendered_ = 0;
    uint64_t songStart_ = 0; // the first frame of the playing synth's first block
    // Messages due in the block that starts on gatheredBlock_, not yet handed to the synth.
    std::vector<MidiMessage> gathered_;
    uint64_t gatheredBlock_ = 0;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<int16_t> buffer_;
};

} // namespace k3
