// Numbers in song files: Standard MIDI files keep theirs big-endian, the product family's files
// little-endian. These read them from bytes, or turn a big-endian number read whole into machine
// order.
#pragma once

#include <cstdint>

inline uint16_t LittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline uint32_t LittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
uint32_t ReadBigEndian24(const uint8_t* bytes);
uint16_t SwapBytes16(uint16_t value);
uint32_t SwapBytes32(uint32_t value);
