// kadenzo-xbridge: an X hack as a companion where the saver's screen is no X window (a Wayland
// session). It runs a private X server of its own (Xvfb, reachable only with a cookie of ours),
// gives the hack one window there per output of the saver's picture feed, as XScreenSaver gives
// one per monitor, and copies into the feed only what the hack changed (XDamage), through shared
// memory (XShm), at most at the outputs' frame rate.
//   kadenzo-xbridge HACK [ARGUMENT...]   with $KADENZO_PICTURE_FEED set, as the saver starts it
#include "x_bridge.h"

int main(int argc, char** argv) {
    return xbridge::Run(argc, argv);
}
