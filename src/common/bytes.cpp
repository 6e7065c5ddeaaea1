// The byte helpers walk their runs one byte at a time, in the order each one promises, because
// callers rely on that order when source and destination overlap.
#include "common/bytes.h"

int16_t FindByte(const void* buffer, uint8_t value, uint16_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (uint16_t i = 0; i < count; ++i) {
        if (bytes[i] == value) {
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

void MoveBytes(const void* source, void* destination, uint16_t count) {
    const volatile uint8_t* from = static_cast<const uint8_t*>(source);
    volatile uint8_t* to = static_cast<uint8_t*>(destination);
    for (uint16_t i = 0; i < count; ++i) {
        to[i] = from[i];
    }
}

void MoveBytesBackward(const void* source, void* destination, uint16_t count) {
    const volatile uint8_t* from = static_cast<const uint8_t*>(source);
    volatile uint8_t* to = static_cast<uint8_t*>(destination);
    for (uint16_t i = count; i > 0; --i) {
        to[i - 1] = from[i - 1];
    }
}
