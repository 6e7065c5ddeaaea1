// The synth rendered offline, as fast as the driver is called, into a WAV file: 16-bit stereo
// PCM at the synth's rate. Each message is applied on the frame it is due (to the synth's
// 64-frame block), so the file is as long as the song's tempo map says.
#pragma once

#include "output_file.h"
#include "sink.h"
#include "synth.h"

#include <memory>
#include <string>
#include <vector>

namespace k3 {

class WaveSink final : public Sink {
  public:
    WaveSink(std::unique_ptr<Synth> synth, std::string pattern);
    ~WaveSink() override { Close(); }

    void BeginSong() override;
    void EndSong() override;
    void Message(uint64_t frame, uint64_t tick, const MidiMessage& message) override;
    void Silence(uint64_t frame) override;
    void RenderTo(uint64_t frame) override;
    bool Quiet() const override { return synth_->ActiveVoices() == 0; }
    bool Close() override;

    uint64_t RenderedFrame() const { return rendered_; }
    const std::string& CurrentPath() const { return file_.Path(); }

  private:
    void OpenFile();
    bool FinishFile();

    std::unique_ptr<Synth> synth_;
    std::string pattern_;
    OutputFile file_;
    unsigned songs_ = 0;
    bool failed_ = false;
    uint64_t rendered_ = 0;
    std::vector<int16_t> buffer_;
};

} // namespace k3
