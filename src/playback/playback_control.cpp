// Playback control: songs start, are fed to the driver tick by tick, end and follow one another
// for as long as the saver runs.
#include "driver/music_driver.h"
#include "playback/playback.h"
#include "playback/scheduler.h"
#include "scrnsave/scrnsave.h"
#include "songfiles/loader.h"
#include "songfiles/read_defects.h"
#include "songfiles/song_file.h"
#include "win16.h"

#include <cstdio>

using namespace driver_abi;

uint8_t SongPlaying;

namespace {

// A start that fails after the driver was claimed hands back everything it took.
void AbandonStart(ErrorCode code) {
    ReleaseSongModel();
    DetachClient(SaverWindow);
    EndSongSchedule();
    ReportReadDefects(ReportSongProblem);
    GiveUp(code);
}

} // namespace

void AnnounceTrack(BYTE track, BYTE setupValue3, BYTE setupValue2, BYTE channel, BYTE setupByte0) {
    SetupTrack(SaverWindow, track, setupValue3, setupValue2, channel, setupByte0);
}

void ReportSongProblem(const char* line) {
    char said[TextBufferSize * 5 + 320];
    std::snprintf(said, sizeof said, "%s: %s", szAppName, line);
    OutputDebugString(said);
}

void StartSong() {
    BeginSongSchedule();

    if (HIWORD(AttachClient(SaverWindow)) == 0) {
        EndSongSchedule();
        GiveUp(ErrorDriverInUse);
        return;
    }
    HFILE file = OpenConfiguredSong(ReportSongProblem);
    if (file == HFILE_ERROR) {
        AbandonStart(ErrorCantOpenSong);
        return;
    }
    ErrorCode code = LoadSong(file, AnnounceTrack);
    _lclose(file);
    if (code != NoError) {
        AbandonStart(code);
        return;
    }
    code = ScheduleEvents();
    if (code != NoError) {
        AbandonStart(code);
        return;
    }
    const DWORD played =
        StartPlay(SaverWindow, StartPlayWord, StartPlayWord, StartPlayByte4, StartPlayByte5,
                  StartPlayWord, StartPlayBeatsPerBar, StartPlayClocksPerBeat, StartPlayTempo,
                  StartPlayWord, StartPlayWord, StartPlayWord, StartPlayWord, StartPlayWord);
    if (HIWORD(played) == 0) {
        // The driver refused to play: leave nothing claimed or allocated behind, as every other
        // failed start does. A refusal whose low word is 0 would read as no failure at all, so it
        // is kept as the device's failure.
        // The driver's low word is a code of the program's own list (k3/driver_abi.h).
        AbandonStart(LOWORD(played) != 0 ? static_cast<ErrorCode>(LOWORD(played))
                                         : ErrorNoMidiDevice);
        return;
    }
    SongPlaying = 1;
}

void PlaybackTick() {
    if (SongPlaying == 0) {
        return;
    }
    if (StreamingActive != 0) {
        const ErrorCode code = ScheduleEvents();
        if (code != NoError) {
            // The song plays out what was queued; its end starts the next one as usual.
            GiveUp(code);
            return;
        }
    }
    if (HIWORD(IsSongOver(SaverWindow)) != 0) {
        NextSong();
    }
}

void NextSong() {
    StopSong();
    StartSong();
}

void StopSong() {
    StopPlay(SaverWindow);
    DetachClient(SaverWindow);
    SongPlaying = 0;
    EndSongSchedule();
    ReleaseSongModel();
    ReportReadDefects(ReportSongProblem);
}
