/*
 * Shifts and masks alone build each result, so it doesn't depend on the machine's byte order;
 * swapping twice restores the value.
 */
#include "songfiles/byte_order.h"

uint32_t ReadBigEndian24(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 16) | (static_cast<uint32_t>(bytes[1]) << 8) |
           bytes[2];
}

uint16_t SwapBytes16(uint16_t value) {
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

uint32_t SwapBytes32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00) | ((value << 8) & 0x00FF0000) |
           (value << 24);
}
