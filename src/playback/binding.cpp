// Binding the music driver: the session's first song starts as soon as the library is loaded,
// and releasing it stops whatever plays before the library goes.
#include "driver/music_driver.h"
#include "playback/playback.h"
#include "songfiles/song_file.h"

void BindDriver() {
    LastError = NoError; // a new binding has met no failure yet
    if (!LoadDriver()) {
        return;
    }
    PlaylistIndex = 0;
    StartSong();
}

void ReleaseDriver() {
    if (SongPlaying != 0) {
        StopSong();
    }
    UnloadDriver();
}
