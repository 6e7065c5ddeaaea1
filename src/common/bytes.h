// Byte helpers shared by the song code and the dialogs.
#pragma once

#include <cstdint>

// Index from 0 of the first of count bytes equal to value, or -1 (also when count is 0).
int16_t FindByte(const void* buffer, uint8_t value, uint16_t count);
// Copies count bytes first byte first: safe for overlapping runs only when destination < source.
void MoveBytes(const void* source, void* destination, uint16_t count);
// Copies count bytes last byte first: safe for a run that moves to a higher address over itself.
void MoveBytesBackward(const void* source, void* destination, uint16_t count);
