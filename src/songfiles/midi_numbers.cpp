// The numbers of Standard MIDI track data: variable-length quantities and tempo values.
#include "songfiles/track_readers.h"

#include "songfiles/byte_order.h"

namespace {

constexpr int32_t MicrosecondsPerMinute = 60000000;
constexpr int32_t SlowestBpm = 40;
constexpr int32_t FastestBpm = 240;

} // namespace

uint32_t DecodeVarLen(const uint8_t* bytes) {
    uint32_t value = 0;
    for (int i = 0; i < MaxVarLenBytes; ++i) {
        value = (value << 7) | (bytes[i] & 0x7F);
        if ((bytes[i] & 0x80) == 0) {
            break;
        }
    }
    return value;
}

uint8_t TempoToBpm(const uint8_t* bytes) {
    auto microseconds = static_cast<int32_t>(ReadBigEndian24(bytes));
    // A quarter note of no time at all is as fast as the driver plays.
    if (microseconds == 0) {
        return FastestBpm;
    }
    int32_t bpm = MicrosecondsPerMinute / microseconds;
    if (bpm < SlowestBpm) {
        return SlowestBpm;
    }
    return static_cast<uint8_t>(bpm > FastestBpm ? FastestBpm : bpm);
}
