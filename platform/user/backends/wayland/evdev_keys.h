// The keys of a Wayland keyboard, which reports each as its Linux input code (the key's place on
// the keyboard, not what it types), as Windows virtual keys.
#pragma once

#include "win16types.h"

#include <cstdint>

namespace win16 {

// The virtual key of an input code; a key Windows 3.1 had no name for is still a key press, and
// comes as 0xFF, the virtual key Windows gives no key.
WPARAM VirtualKeyOfInputCode(uint32_t code);

// Alt combinations and F10 are system keys in Windows (WM_SYSKEYDOWN).
bool IsAltInputCode(uint32_t code);
bool IsF10InputCode(uint32_t code);

} // namespace win16
