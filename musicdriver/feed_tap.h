// The note feed's tap on the driver's output: every call reaches the output as before, and the
// feed learns the song's tempo and meter. An output that plays offline (a WAV or MIDI file, or
// nothing) has its messages published here, on the program's thread, as they become due; the
// live output publishes its own on the audio thread, as it applies them, so the feed follows
// the sound rather than the queue ahead of it.
#pragma once

#include "note_feed_writer.h"
#include "sink.h"

#include <memory>

namespace k3 {

class FeedTap final : public Sink {
  public:
    FeedTap(std::unique_ptr<Sink> output, NoteFeedWriter& feed, bool publishMessages)
        : output_(std::move(output)), feed_(feed), publishMessages_(publishMessages) {}

    uint64_t PrepareSong(uint64_t earliest) override { return output_->PrepareSong(earliest); }
    void Upcoming(const MidiMessage& message) override { output_->Upcoming(message); }
    void BeginSong() override { output_->BeginSong(); }
    void EndSong() override { output_->EndSong(); }
    void Message(uint64_t frame, uint64_t tick, const MidiMessage& message) override {
        output_->Message(frame, tick, message);
        if (publishMessages_) {
            feed_.Message(frame, message);
        }
    }
    void Tempo(uint64_t frame, uint64_t tick, uint8_t bpm) override {
        output_->Tempo(frame, tick, bpm);
        feed_.Tempo(frame, bpm);
    }
    void Meter(uint64_t frame, uint64_t tick, uint8_t beatsPerBar, uint8_t clocksPerBeat) override {
        output_->Meter(frame, tick, beatsPerBar, clocksPerBeat);
        feed_.Meter(frame, beatsPerBar, clocksPerBeat);
    }
    void Silence(uint64_t frame) override {
        output_->Silence(frame);
        if (publishMessages_) {
            feed_.Cut(frame);
        }
    }
    void Level(const MusicLevel& level) override { output_->Level(level); }
    void RenderTo(uint64_t frame) override { output_->RenderTo(frame); }
    bool HasRoom() const override { return output_->HasRoom(); }
    bool Quiet() const override { return output_->Quiet(); }
    bool Close() override { return output_->Close(); }

  private:
    std::unique_ptr<Sink> output_;
    NoteFeedWriter& feed_;
    bool publishMessages_;
};

} // namespace k3
