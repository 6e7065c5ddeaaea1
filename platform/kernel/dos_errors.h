// The DOS error numbers that the kernel calls answer with: OpenFile's nErrCode, and the small
// numbers that LoadLibrary and WinExec return in place of a handle.
#pragma once

namespace win16::dos_error {

constexpr unsigned FileNotFound = 2;
constexpr unsigned PathNotFound = 3;
constexpr unsigned TooManyOpenFiles = 4;
constexpr unsigned AccessDenied = 5;
constexpr unsigned OutOfMemory = 8;
constexpr unsigned BadFormat = 11; // nothing Windows could load or run

} // namespace win16::dos_error
