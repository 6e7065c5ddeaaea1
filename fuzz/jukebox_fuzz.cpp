// Reads every input as a Jukebox playlist and plays three songs from it in turn.
#include "fuzz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSongFile(data, size, "JKBX", 3);
    return 0;
}
