// Loading the open song file into the song model.
#pragma once

#include "common/error_codes.h"
#include "win16types.h"

// Reads the header and chunks of the open song (offset 0, kind in SongType) into the song model.
ErrorCode LoadSong(HFILE file);

uint16_t SwapBytes16(uint16_t value);
uint32_t SwapBytes32(uint32_t value);
