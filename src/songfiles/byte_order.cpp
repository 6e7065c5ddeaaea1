// Standard MIDI files keep their numbers big-endian; these turn them into machine order.
#include "songfiles/loader.h"

uint16_t SwapBytes16(uint16_t value) {
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

uint32_t SwapBytes32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00) | ((value << 8) & 0x00FF0000) |
           (value << 24);
}
