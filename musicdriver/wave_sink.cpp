#include "wave_sink.h"

#include <algorithm>
#include <cstring>

namespace k3 {

namespace {

constexpr uint16_t Channels = 2;
constexpr uint16_t BitsPerSample = 16;
constexpr uint16_t BlockAlign = Channels * BitsPerSample / 8;
constexpr long RiffSizeOffset = 4;
constexpr long DataSizeOffset = 40;
constexpr int RenderChunk = 4096; // frames rendered per call of the synth
// A RIFF size field is 32 bits; past that a file would lie about its length.
constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - 36;

void PutLe16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* at, uint32_t v) {
    PutLe16(at, uint16_t(v));
    PutLe16(at + 2, uint16_t(v >> 16));
}

} // namespace

WaveSink::WaveSink(std::unique_ptr<Synth> synth, std::string pattern)
    : synth_(std::move(synth)), pattern_(std::move(pattern)) {}

void WaveSink::OpenFile() {
    ++songs_;
    if (!file_.Open(NumberedPath(pattern_, songs_))) {
        failed_ = true;
        return;
    }
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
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

bool WaveSink::FinishFile() {
    const uint64_t data = std::min<uint64_t>(file_.Written() - 44, MaxDataBytes);
    uint8_t size[4];
    PutLe32(size, static_cast<uint32_t>(data + 36));
    file_.WriteAt(RiffSizeOffset, size, 4);
    PutLe32(size, static_cast<uint32_t>(data));
    file_.WriteAt(DataSizeOffset, size, 4);
    if (!file_.Commit()) {
        failed_ = true;
        return false;
    }
    return true;
}

void WaveSink::BeginSong() {
    if (file_.IsOpen() && IsPerSongPattern(pattern_)) {
        FinishFile();
    }
    if (!file_.IsOpen()) {
        OpenFile();
    } else {
        ++songs_;
    }
}

void WaveSink::EndSong() {
    if (file_.IsOpen() && IsPerSongPattern(pattern_)) {
        FinishFile();
    }
}

void WaveSink::RenderTo(uint64_t frame) {
    while (rendered_ < frame) {
        const int frames = static_cast<int>(std::min<uint64_t>(frame - rendered_, RenderChunk));
        buffer_.resize(static_cast<std::size_t>(frames) * Channels);
        synth_->RenderInterleaved(buffer_.data(), frames);
        if (file_.IsOpen() && file_.Written() - 44 + buffer_.size() * 2 <= MaxDataBytes) {
            file_.Write(buffer_.data(), buffer_.size() * sizeof(int16_t));
        }
        rendered_ += static_cast<uint64_t>(frames);
    }
}

void WaveSink::Message(uint64_t frame, uint64_t, const MidiMessage& message) {
    RenderTo(frame);
    synth_->Apply(message);
}

void WaveSink::Silence(uint64_t frame) {
    RenderTo(frame);
    synth_->Silence();
}

bool WaveSink::Close() {
    if (file_.IsOpen()) {
        FinishFile();
    }
    return !failed_;
}

} // namespace k3
