// How long a song plays, for a companion's "time played of the song's length". The driver sees
// only records as they come, so it reads the length from the song's file, as it reads the title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace k3 {

// The time from the start of a Standard MIDI File of `size` bytes to the end of its longest
// track, in microseconds, by the tempo changes of all its tracks; 0 when the bytes are no such
// file or its time is counted in SMPTE frames, which the program does not play by.
uint64_t MidiFileLengthMicros(const uint8_t* bytes, std::size_t size);

// The same of the file at `hostPath`; 0 when it cannot be read or is of another kind.
uint64_t SongFileLengthMicros(const std::string& hostPath);

} // namespace k3
