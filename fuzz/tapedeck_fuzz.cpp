// Reads every input as a Tapedeck file.
#include "fuzz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSongFile(data, size, "TPDK", 1);
    return 0;
}
