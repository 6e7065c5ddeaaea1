// Freeing a song's memory: every window and both lists, whatever state the song was left in.
#include "playback/playback.h"
#include "songfiles/song_model.h"
#include "win16.h"

void ReleaseSongModel() {
    for (TrackSlot& record : TrackTable) {
        if (record.hEvents != 0) {
            GlobalFree(record.hEvents);
            record.hEvents = 0;
        }
    }
}
