#pragma once

#include <cstdint>

extern uint8_t SongPlaying;

void StartSong();
void PlaybackTick();
void StopSong();
void ReleaseSongModel();
