// Telling song files apart, and opening the configured song (or a playlist's next entry).
#pragma once

#include "common/text_buffer.h"
#include "k3/song_layout.h"
#include "win16types.h"

#include <cstdint>

constexpr int16_t SongMidiFormat0 = 0;
constexpr int16_t SongMidiFormat1 = 1;
constexpr int16_t SongMidiLast = 2; // every kind up to this one is Standard MIDI
constexpr int16_t SongComposer = 3;
constexpr int16_t SongTapedeck = 4;
constexpr int16_t SongJukebox = 5;
constexpr int16_t NotASong = -1;

constexpr UINT SongHeaderSize = song_layout::HeaderSize;

extern int16_t SongType;
extern char SongPath[TextBufferSize];
extern int16_t PlaylistIndex;
extern const char MagicTable[6][5];

// The kind of the open file at offset 0, with the file left open at offset 0; or -1, with the
// file closed.
int16_t IdentifySongFile(HFILE file);
// Who is told, in one line, why the configured song cannot play.
using SongProblemReporter = void (*)(const char* line);

// The open song to play (offset 0), with SongType and SongPath set; or -1 with nothing left open,
// and a line for report that says why when a song was chosen.
HFILE OpenConfiguredSong(SongProblemReporter report);
