#include "songfiles/song_model.h"
#include "songfiles/song_file.h"

TrackSlot TrackTable[TrackTableSize];
uint16_t trackCount;
uint16_t division;
uint8_t trackChannel[TrackRecords];

int16_t SongType;
char SongPath[TextBufferSize];
int16_t PlaylistIndex;
