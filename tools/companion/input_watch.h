// When the user's input ends the companion: a key, a mouse button, or the pointer moving more
// than a few pixels from where it was first seen. X11 reports the pointer at its unchanged
// place when a window appears under it; those reports are only the first position.
#pragma once

namespace companion {

enum class Input { Key, Button, Pointer };

class InputWatch {
  public:
    static constexpr int MoveThreshold = 3; // pixels, as a hand resting on the mouse may jitter
    // True when this input ends the companion.
    bool Ends(Input input, int x = 0, int y = 0);

  private:
    bool seen_ = false;
    int firstX_ = 0, firstY_ = 0;
};

} // namespace companion
