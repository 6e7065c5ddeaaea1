// Output to nowhere: the songs play in time, and nothing is heard or written.
#pragma once

#include "sink.h"

namespace k3 {

class NullSink final : public Sink {
  public:
    void Message(uint64_t, uint64_t, const MidiMessage&) override {}
    void Silence(uint64_t) override {}
};

} // namespace k3
