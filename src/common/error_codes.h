// The program's failure codes. Each names its text in the string table: string code - 1,
// except InvalidFileName, whose text is string 1503 itself.
#pragma once

#include "k3/driver_abi.h"

#include <cstdint>

// A function that returns an ErrorCode cannot have its result dropped unseen: the type is
// [[nodiscard]], so ignoring one is a warning (and an error under KADENZO_WERROR).
enum [[nodiscard]] ErrorCode : uint16_t {
    NoError = 0,
    ErrorInvalidFileName = 1503,
    ErrorNoIniFile = 1505,
    ErrorCantOpenSong = 1506,
    ErrorInvalidSongFile = 1507,
    ErrorDriverInUse = driver_abi::FailureDriverInUse,
    ErrorReadingFile = 1509,
    ErrorAllocatingMemory = 1510,
    ErrorLockingMemory = 1511,
    ErrorReallocatingMemory = 1512,
    ErrorNoDriverLibrary = 1513,
    ErrorNoMidiDevice = driver_abi::FailureNoMidiDevice,
};

// The string table entry that holds a code's text.
constexpr uint16_t ErrorTextId(ErrorCode code) {
    return code == ErrorInvalidFileName ? uint16_t{code} : static_cast<uint16_t>(code - 1);
}
