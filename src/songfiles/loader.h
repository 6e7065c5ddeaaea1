// Loading the open song file into the song model.
#pragma once

#include "common/error_codes.h"
#include "win16types.h"

// How the loader tells the driver of each track it sets up, in SetupTrack's order: the track, its
// two setup values, its channel and its first setup byte.
using TrackAnnouncer = void (*)(BYTE track, BYTE setupValue3, BYTE setupValue2, BYTE channel,
                                BYTE setupByte0);

// Reads the header and chunks of the open song (offset 0, kind in SongType) into the song model,
// announcing each track as it is set up.
ErrorCode LoadSong(HFILE file, TrackAnnouncer announce);
