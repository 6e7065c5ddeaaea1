/*
 * Holds the one song model that the loader and readers share.
 */
#include "songfiles/song_model.h"

TrackSlot TrackTable[TrackTableSize];
uint16_t trackCount;
uint16_t division;
uint8_t trackChannel[TrackRecords];
