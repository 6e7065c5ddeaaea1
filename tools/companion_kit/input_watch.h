// When the user's input ends the companion: a key, a mouse button, or the pointer moving by the
// rule the saver itself follows (user/pointer_motion.h).
#pragma once

#include "user/pointer_motion.h"

namespace companion {

enum class Input { Key, Button, Pointer };

class InputWatch {
  public:
    // True when this input ends the companion.
    bool Ends(Input input, int x = 0, int y = 0);

  private:
    win16::PointerMotion pointer_;
};

} // namespace companion
