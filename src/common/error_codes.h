// The program's failure codes. Each names its text in the string table: string code - 1,
// except InvalidFileName, whose text is string 1503 itself.
#pragma once

#include "k3/driver_abi.h"

#include <cstdint>

using ErrorCode = uint16_t;

constexpr ErrorCode NoError = 0;
constexpr ErrorCode ErrorInvalidFileName = 1503;
constexpr ErrorCode ErrorNoIniFile = 1505;
constexpr ErrorCode ErrorCantOpenSong = 1506;
constexpr ErrorCode ErrorInvalidSongFile = 1507;
constexpr ErrorCode ErrorDriverInUse = driver_abi::FailureDriverInUse;
constexpr ErrorCode ErrorReadingFile = 1509;
constexpr ErrorCode ErrorAllocatingMemory = 1510;
constexpr ErrorCode ErrorLockingMemory = 1511;
constexpr ErrorCode ErrorReallocatingMemory = 1512;
constexpr ErrorCode ErrorNoDriverLibrary = 1513;
constexpr ErrorCode ErrorNoMidiDevice = driver_abi::FailureNoMidiDevice;

// The string table entry that holds a code's text.
constexpr uint16_t ErrorTextId(ErrorCode code) {
    return code == ErrorInvalidFileName ? code : static_cast<uint16_t>(code - 1);
}
