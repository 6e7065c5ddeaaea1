// The body every song-file harness shares: the input becomes a song file in a Windows root of
// its own, which is opened, identified, loaded and read to the end of every track, and then
// released; a block or file left behind, or a window that lies about its size, aborts the run.
#pragma once

#include <cstddef>
#include <cstdint>

// magic, when given, is written over the input's first four bytes so that every input is read
// as that kind. songs is the number of songs started one after another (a playlist steps on).
bool FuzzSongFile(const uint8_t* data, std::size_t size, const char* magic, int songs);

// Writes the input as the song that CONTROL.INI names (magic over its first bytes, as above),
// in the harnesses' shared root; the playlist's targets are written there once.
void WriteSongInput(const uint8_t* data, std::size_t size, const char* magic);
