// A sink that writes down everything the sequencer hands it, for comparison with what the
// records said.
#pragma once

#include "sink.h"

#include <cstdint>
#include <ostream>
#include <vector>

struct Played {
    enum Kind { Message, Tempo, Meter, Silence } kind;
    uint64_t frame;
    uint64_t tick;
    uint8_t a; // status, bpm or beats per bar
    uint8_t b; // data1 or clocks per beat
    uint8_t c; // data2

    bool operator==(const Played&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Played& p) {
    static const char* const names[] = {"Message", "Tempo", "Meter", "Silence"};
    return out << names[p.kind] << "{frame " << p.frame << ", tick " << p.tick << ", " << int(p.a)
               << ", " << int(p.b) << ", " << int(p.c) << "}";
}

class RecordingSink : public k3::Sink {
  public:
    void Message(uint64_t frame, uint64_t tick, const k3::MidiMessage& m) override {
        played.push_back({Played::Message, frame, tick, m.status, m.data1,
                          static_cast<uint8_t>(m.Length() == 3 ? m.data2 : 0)});
    }
    void Tempo(uint64_t frame, uint64_t tick, uint8_t bpm) override {
        played.push_back({Played::Tempo, frame, tick, bpm, 0, 0});
    }
    void Meter(uint64_t frame, uint64_t tick, uint8_t beats, uint8_t clocks) override {
        played.push_back({Played::Meter, frame, tick, beats, clocks, 0});
    }
    void Silence(uint64_t frame) override {
        played.push_back({Played::Silence, frame, 0, 0, 0, 0});
    }
    bool HasRoom() const override { return room; }

    std::vector<Played> played;
    bool room = true;
};
