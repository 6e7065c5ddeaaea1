#include "wave_sink.h"
#include "dither.h"
#include "problem_lines.h"

#include <algorithm>
#include <cstring>

namespace k3 {

namespace {

constexpr uint16_t Channels = 2;
constexpr uint16_t BitsPerSample = 16;
constexpr uint16_t BlockAlign = Channels * BitsPerSample / 8;
static_assert(BlockAlign == WaveFrameBytes);
constexpr uint64_t HeaderBytes = 44;
constexpr long RiffSizeOffset = 4;
constexpr long DataSizeOffset = 40;
constexpr int RenderChunk = 4096; // frames rendered per call of the synth

void PutLe16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* at, uint32_t v) {
    PutLe16(at, uint16_t(v));
    PutLe16(at + 2, uint16_t(v >> 16));
}

} // namespace

WaveSink::WaveSink(std::unique_ptr<Synth> first, SynthOptions options, std::string pattern,
                   WaveLimits limits)
    : options_(std::move(options)), spare_(std::move(first)), pattern_(std::move(pattern)),
      limits_(limits) {
    // Whole frames only, and never past what the header's size fields can say.
    limits_.maxDataBytes =
        std::min(limits_.maxDataBytes, MaxWaveDataBytes) / BlockAlign * BlockAlign;
}

void WaveSink::OpenFile() {
    ++songs_;
    // The latest song alone takes the first number, so a '*' still names one file.
    const std::string path = NumberedPath(pattern_, limits_.latestSongOnly ? 1 : songs_);
    cut_ = false;
    if (!file_.Open(path)) {
        failed_ = true;
        if (!file_.Abandoned()) {
            SayProblem("K3_MULTI: %s\n", file_.Error().c_str());
        }
        return;
    }
    uint8_t header[HeaderBytes] = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                                   'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutLe32(header + 16, 16);
    PutLe16(header + 20, 1); // PCM
    PutLe16(header + 22, Channels);
    PutLe32(header + 24, SynthRate);
    PutLe32(header + 28, SynthRate * BlockAlign);
    PutLe16(header + 32, BlockAlign);
    PutLe16(header + 34, BitsPerSample);
    std::memcpy(header + 36, "data", 4);
    file_.Write(header, sizeof(header));
}

void WaveSink::FinishFile() {
    const uint64_t data = file_.Written() - HeaderBytes; // never more than the limit
    uint8_t size[4];
    PutLe32(size, static_cast<uint32_t>(data + 36));
    file_.WriteAt(RiffSizeOffset, size, 4);
    PutLe32(size, static_cast<uint32_t>(data));
    file_.WriteAt(DataSizeOffset, size, 4);
    if (!file_.Commit()) {
        failed_ = true;
        if (!file_.Abandoned()) {
            SayProblem("K3_MULTI: %s\n", file_.Error().c_str());
        }
    }
}

uint64_t WaveSink::PrepareSong(uint64_t earliest) {
    FadeOut();
    origin_ = std::max(earliest, rendered_);
    return origin_;
}

void WaveSink::BeginSong() {
    if (file_.IsOpen() && OneFilePerSong()) {
        FinishFile();
    }
    if (!file_.IsOpen()) {
        OpenFile();
    } else {
        ++songs_;
    }
    RenderTo(origin_);
    songStart_ = rendered_;
    playing_ = spare_ ? std::move(spare_) : Synth::Create(options_);
    if (!playing_) {
        SayProblem("K3_MULTI: song %u plays silent\n", songs_);
    }
    mixer_.ResetIfSilent();
    ditherSample_ = 0;
    mixer_.Play(playing_.get());
}

void WaveSink::FadeOut() {
    if (!gathered_.empty()) {
        RenderTo(gatheredBlock_);
    }
    if (!playing_) {
        return;
    }
    // A song that ended by itself has died away already; the file then ends where it ended.
    const bool quiet = mixer_.DropIfQuiet();
    if (!quiet) {
        mixer_.FadeOut();
    }
    fading_.push_back(std::move(playing_));
    if (!quiet) {
        RenderTo(rendered_ + static_cast<uint64_t>(Mixer::SilenceFrames));
    }
    CollectFinished();
}

void WaveSink::Convert(int frames) {
    buffer_.resize(static_cast<std::size_t>(frames) * Channels);
    Dither(left_.data(), right_.data(), frames, ditherSample_, buffer_.data());
    ditherSample_ += Channels * static_cast<uint32_t>(frames);
}

void WaveSink::CollectFinished() {
    while (Synth* done = mixer_.TakeFinished()) {
        std::erase_if(fading_, [done](const std::unique_ptr<Synth>& s) { return s.get() == done; });
    }
}

void WaveSink::EndSong() {
    if (file_.IsOpen() && OneFilePerSong()) {
        FinishFile();
    }
}

uint64_t WaveSink::HeardFrame(uint64_t frame) const {
    const uint64_t from = std::max(frame, songStart_);
    return songStart_ + (from - songStart_ + SynthBlock - 1) / SynthBlock * SynthBlock;
}

// The gathered messages are handed over once the synth has rendered up to their block: rendering
// to any frame inside the block before it renders that whole block inside FluidSynth, so it
// makes no difference to the samples where between the two the render stops.
void WaveSink::RenderTo(uint64_t frame) {
    if (!gathered_.empty()) {
        RenderFrames(std::min(frame, gatheredBlock_));
        if (frame + SynthBlock <= gatheredBlock_) {
            return; // the gathered block is not reached yet
        }
        ApplyGathered();
    }
    RenderFrames(frame);
}

void WaveSink::ApplyGathered() {
    if (playing_) {
        for (const MidiMessage& m : gathered_) {
            playing_->Apply(m);
        }
    }
    gathered_.clear();
}

void WaveSink::RenderFrames(uint64_t frame) {
    while (rendered_ < frame) {
        const int frames = static_cast<int>(std::min<uint64_t>(frame - rendered_, RenderChunk));
        left_.resize(static_cast<std::size_t>(frames));
        right_.resize(static_cast<std::size_t>(frames));
        mixer_.Render(frames, left_.data(), right_.data());
        CollectFinished();
        Convert(frames);
        rendered_ += static_cast<uint64_t>(frames);
        if (!file_.IsOpen() || cut_) {
            continue;
        }
        const uint64_t room = limits_.maxDataBytes - (file_.Written() - HeaderBytes);
        const uint64_t bytes = std::min<uint64_t>(buffer_.size() * sizeof(int16_t), room);
        file_.Write(buffer_.data(), static_cast<std::size_t>(bytes));
        if (bytes == room) {
            cut_ = true;
            const uint64_t seconds = limits_.maxDataBytes / BlockAlign / SynthRate;
            const bool minutes = seconds >= 60 && seconds % 60 == 0;
            SayProblem("K3_MULTI: %s holds the first %llu %s of music, as much as it may; the "
                       "rest is not written\n",
                       file_.Path().c_str(),
                       static_cast<unsigned long long>(minutes ? seconds / 60 : seconds),
                       minutes ? "minutes" : "seconds");
        }
    }
}

void WaveSink::Message(uint64_t frame, uint64_t, const MidiMessage& message) {
    // Rendering up to the frame before applying would give the same samples; rendering to the
    // block's start once for all its messages makes one call of the synth where a dense song
    // made one for every message.
    const uint64_t block = HeardFrame(std::max(frame, rendered_));
    if (!gathered_.empty() && block != gatheredBlock_) {
        RenderTo(gatheredBlock_);
    }
    gatheredBlock_ = block;
    gathered_.push_back(message);
}

void WaveSink::Silence(uint64_t frame) {
    RenderTo(frame);
    FadeOut();
}

bool WaveSink::Close() {
    if (!gathered_.empty()) {
        RenderTo(gatheredBlock_);
    }
    if (file_.IsOpen()) {
        FinishFile();
    }
    return !failed_;
}

} // namespace k3
