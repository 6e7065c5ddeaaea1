// The entry point belongs to the screen-saver library, as it did on Windows.
#include "scrnsave/saver_library.h"

int main(int argc, char** argv) {
    return win16::ScreenSaverMain(argc, argv);
}
