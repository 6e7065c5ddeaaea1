// The one rule for "the pointer moved", shared by the saver and every companion of ours (which do
// not link the layer, so it is header-only): more than 3 pixels, horizontal plus vertical
// distance, from the place the pointer was first seen, as the Windows default saver procedure
// counts. X11 reports the pointer at its unchanged place when a window appears under it, and a
// hand resting on the mouse jitters by a pixel or two; neither is a movement.
#pragma once

#include <cstdlib>

namespace win16 {

class PointerMotion {
  public:
    static constexpr int MoveThreshold = 3; // pixels, horizontal plus vertical

    // True when (x, y) lies beyond the threshold from the last place counted; that place is then
    // where the next movement is counted from. The first position seen is only recorded.
    bool Moved(int x, int y) {
        if (!known_) {
            known_ = true;
            x_ = x;
            y_ = y;
            return false;
        }
        if (std::abs(x - x_) + std::abs(y - y_) <= MoveThreshold) {
            return false;
        }
        x_ = x;
        y_ = y;
        return true;
    }

    void Forget() { known_ = false; }

  private:
    bool known_ = false;
    int x_ = 0;
    int y_ = 0;
};

} // namespace win16
