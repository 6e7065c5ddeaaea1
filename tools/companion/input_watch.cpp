/*
 * Keys and buttons end at once; pointer reports are measured against the first one, which is kept
 * for good.
 */
#include "input_watch.h"

#include <cstdlib>

namespace companion {

bool InputWatch::Ends(Input input, int x, int y) {
    if (input != Input::Pointer) {
        return true;
    }
    if (!seen_) {
        seen_ = true;
        firstX_ = x;
        firstY_ = y;
        return false;
    }
    // Each axis counts alone: from x = 100, 103 stays and 104 ends.
    return std::abs(x - firstX_) > MoveThreshold || std::abs(y - firstY_) > MoveThreshold;
}

} // namespace companion
