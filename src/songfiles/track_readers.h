// The readers that fill one track's window from the file, one per song kind. Each reads at the
// track's filePos, restores the file position it found, and returns 0 or an ErrorCode.
#pragma once

#include "common/error_codes.h"
#include "win16types.h"

#include <cstddef>
#include <cstdint>

// A Composer record: 36 bytes, then as many extra bytes as its word at offset 32 says, which the
// chunk's length does not count.
constexpr UINT ComposerRecordSize = 36;
constexpr std::size_t ComposerExtraBytesOffset = 32;

ErrorCode ReadMidiWindow(uint16_t track, HFILE file);
ErrorCode ReadComposerWindow(uint16_t track, HFILE file);
ErrorCode ReadTapedeckWindow(uint16_t track, HFILE file);

constexpr int MaxVarLenBytes = 4;            // a variable-length quantity holds at most 28 bits
uint32_t DecodeVarLen(const uint8_t* bytes); // up to 4 bytes, most significant group first
uint8_t TempoToBpm(const uint8_t* bytes);    // microseconds per quarter, clamped to 40..240 bpm
