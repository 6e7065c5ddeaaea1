// Inside the USER layer: which keys are held down, as GetKeyState reports them. Whoever turns a
// key press into a message (a backend, or a test playing the user) records the keys held with it.
#pragma once

#include "win16types.h"

namespace win16 {

void SetKeyHeld(WPARAM virtualKey, bool down);

} // namespace win16
