/*
 * Says whether input ends the companion; keys and buttons never reach pointer_.
 */
#include "input_watch.h"

namespace companion {

bool InputWatch::Ends(Input input, int x, int y) {
    return input != Input::Pointer || pointer_.Moved(x, y);
}

} // namespace companion
