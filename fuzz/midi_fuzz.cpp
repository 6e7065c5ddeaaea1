// Reads every input as a Standard MIDI file.
#include "fuzz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSongFile(data, size, "MThd", 1);
    return 0;
}
