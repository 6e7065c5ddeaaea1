// A Standard MIDI File of format 0 with division 120: every channel message at the tick it was
// played, in the order played, a tempo meta event for every tempo command and a time signature
// for every meter. Stopping a song ends the notes that still sound, and only those, so a song
// played to its end is written exactly as queued.
#pragma once

#include "kernel/output_file.h"
#include "output_names.h"
#include "sink.h"

#include <array>
#include <bitset>
#include <string>
#include <vector>

namespace k3 {

class MidiFileSink final : public Sink {
  public:
    explicit MidiFileSink(std::string pattern) : pattern_(std::move(pattern)) {}

    void BeginSong() override;
    void EndSong() override;
    void Message(uint64_t frame, uint64_t tick, const MidiMessage& message) override;
    void Tempo(uint64_t frame, uint64_t tick, uint8_t bpm) override;
    void Meter(uint64_t frame, uint64_t tick, uint8_t beatsPerBar, uint8_t clocksPerBeat) override;
    void Silence(uint64_t frame) override;
    [[nodiscard]] bool Close() override;

    bool Failed() const { return failed_; }

  private:
    void OpenFile();
    void FinishFile();
    void Event(uint64_t tick, const uint8_t* bytes, std::size_t count);

    std::string pattern_;
    win16::OutputFile file_;
    unsigned songs_ = 0;
    bool failed_ = false;
    uint64_t songBase_ = 0; // absolute tick of the current song's tick 0
    uint64_t lastTick_ = 0; // absolute tick of the last event written
    uint32_t trackBytes_ = 0;
    std::vector<uint8_t> buffer_;
    std::array<std::bitset<128>, 16> sounding_{};
    std::bitset<16> sustained_{};
};

} // namespace k3
