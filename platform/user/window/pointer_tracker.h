// Turns the pointer positions that the display reports into real movements. X11 reports enter
// and motion events at the unchanged pointer position when a window appears under the pointer;
// passed on as WM_MOUSEMOVE they would end a screen saver the moment it starts. So the first
// position seen is only recorded, and a later report is a movement only when it differs from
// the last position.
#pragma once

#include "user/user.h"

namespace win16 {

class PointerTracker {
  public:
    // True when (x, y) is a movement that should become WM_MOUSEMOVE.
    bool Moved(int x, int y) {
        bool moved = known_ && (x != x_ || y != y_);
        known_ = true;
        x_ = x;
        y_ = y;
        return moved;
    }

  private:
    bool known_ = false;
    int x_ = 0;
    int y_ = 0;
};

} // namespace win16
