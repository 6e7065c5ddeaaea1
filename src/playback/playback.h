// Playback: binding the driver and releasing it, and the songs that start, are fed tick by tick
// and stop in between.
#pragma once

#include "win16types.h"

#include <cstdint>

extern uint8_t SongPlaying;

// Loads the driver library and starts the first song; LastError says why when either fails.
void BindDriver();
// Stops the song that plays, shuts the driver down and frees its library.
void ReleaseDriver();
void StartSong();
void PlaybackTick();
void StopSong();
// The song that plays stops and the next one starts: what the end of a song brings.
void NextSong();
void ReleaseSongModel();
// Says on the debug output, in the program's name, why the configured song cannot play.
void ReportSongProblem(const char* line);
// Tells the driver of a track the loader has set up, for the saver's window.
void AnnounceTrack(BYTE track, BYTE setupValue3, BYTE setupValue2, BYTE channel, BYTE setupByte0);
