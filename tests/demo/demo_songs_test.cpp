// The demo songs as built: each lasts about half a minute to a minute, identifies as its kind,
// and loads through the program's own loader with every track, tempo and meter of its score;
// the demo playlist plays the three in turn.
#include "fixtures/temp_root.h"
#include "score.h"

#include "driver/music_driver.h"
#include "playback/playback.h"
#include "songfiles/loader.h"
#include "songfiles/song_file.h"
#include "songfiles/song_model.h"
#include "songfiles/tempo_meter_lists.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

struct DemoSong {
    const char* score;
    const char* file;
    int16_t kind;
};
// The order matters: the playlist test expects the songs to open in this order. Each kind is what
// IdentifySongFile must answer for the built file.
const DemoSong Songs[] = {
    {"harbour-lights.score", "DEMO1.MID", SongMidiFormat1},
    {"copper-kettle.score", "DEMO2.CMP", SongComposer},
    {"night-ferry.score", "DEMO3.TDK", SongTapedeck},
};

// A file that cannot be opened is a recorded failure, not a stop: the caller goes on with an empty
// string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string FromEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A refused score fails the test with the parser's own text and comes back empty, so the caller
// carries on and its later checks may fail as well.
score::Score ScoreOf(const DemoSong& song) {
    auto parsed = score::ParseScore(ReadWhole(std::string(DemoScoreFolder) + "/" + song.score));
    if (auto* error = std::get_if<score::ParseError>(&parsed)) {
        ADD_FAILURE() << song.score << ": " << error->Text();
        return {};
    }
    return std::get<score::Score>(parsed);
}

// Each tempo holds until the next one's time, the last until the song's end. Times are in ticks,
// 120 to a quarter, so 480 ticks at 120 beats a minute take 480 * 60 / (120 * 120) = 2 seconds.
double Seconds(const score::Score& song) {
    double seconds = 0;
    for (std::size_t i = 0; i < song.tempos.size(); ++i) {
        uint32_t end = i + 1 < song.tempos.size() ? song.tempos[i + 1].time : song.endTime;
        seconds += (end - song.tempos[i].time) * 60.0 / (song.tempos[i].bpm * 120.0);
    }
    return seconds;
}

DWORD SetupTrackCalls = 0;
DWORD CountSetupTrack(HWND, BYTE, BYTE, BYTE, BYTE, BYTE) {
    return ++SetupTrackCalls;
}

// Gives each test its own root with the three songs and the playlist under C:\KADENZO3, and a
// driver entry that just counts its calls. The song model and the driver table are global, so
// TearDown clears both and nothing of them reaches the next test.
class DemoSongs : public ::testing::Test {
  protected:
    void SetUp() override {
        root = std::make_unique<TempRoot>();
        for (const DemoSong& song : Songs) {
            Copy(song.file);
        }
        Copy("DEMO.JKB");
        // Loading announces each track to the driver; here only the count matters.
        DriverEntryPoints[driver_abi::OrdSetupTrack] = reinterpret_cast<FARPROC>(&CountSetupTrack);
        SetupTrackCalls = 0;
    }
    void TearDown() override {
        ReleaseSongModel();
        DriverEntryPoints[driver_abi::OrdSetupTrack] = nullptr;
        root.reset();
    }
    void Copy(const char* name) {
        // The built files are found through the environment. Without KADENZO_BUILD_DIR the path
        // starts at /demo/, which the failure message from ReadWhole then shows.
        std::string bytes = ReadWhole(FromEnv("KADENZO_BUILD_DIR") + "/demo/" + name);
        root->WriteText(("C:\\KADENZO3\\" + std::string(name)).c_str(), bytes);
    }
    std::unique_ptr<TempRoot> root;
};

TEST_F(DemoSongs, EachLastsAboutHalfAMinuteToAMinute) {
    for (const DemoSong& song : Songs) {
        score::Score parsed = ScoreOf(song);
        double seconds = Seconds(parsed);
        EXPECT_GE(seconds, 30) << song.score;
        EXPECT_LE(seconds, 60) << song.score;
        EXPECT_GE(parsed.tracks.size(), 3u) << song.score << ": several instruments";
        EXPECT_GE(parsed.tempos.size(), 2u) << song.score << ": a tempo change";
        EXPECT_GE(parsed.meters.size(), 2u) << song.score << ": a meter change";
    }
}

TEST_F(DemoSongs, IdentifyAndLoadWithEveryTrackTempoAndMeter) {
    for (const DemoSong& song : Songs) {
        SCOPED_TRACE(song.file);
        score::Score parsed = ScoreOf(song);
        OFSTRUCT where{};
        HFILE file = OpenFile(("C:\\KADENZO3\\" + std::string(song.file)).c_str(), &where, OF_READ);
        ASSERT_NE(file, HFILE_ERROR);
        SongType = IdentifySongFile(file);
        // A wrong kind ends the test before the load, whose results would say nothing useful.
        ASSERT_EQ(SongType, song.kind);
        // The counter runs on from song to song, so it goes back to 0 before each load.
        SetupTrackCalls = 0;
        EXPECT_EQ(LoadSong(file, AnnounceTrack), 0);
        _lclose(file);
        EXPECT_EQ(trackCount, parsed.tracks.size());
        // A Standard MIDI file's conductor track is announced too, though it takes no record.
        EXPECT_EQ(SetupTrackCalls, parsed.tracks.size() + (song.kind <= SongMidiLast ? 1 : 0));
        EXPECT_EQ(tempoCount, parsed.tempos.size());
        EXPECT_EQ(meterCount, parsed.meters.size());
        for (uint16_t t = 0; t < trackCount; ++t) {
            EXPECT_GT(TrackTable[t].eventCount, 0) << "track " << t;
            EXPECT_EQ(TrackTable[t].nextTime, 0u) << "track " << t; // every part starts at once
        }
        // The counts and the track table are read above, before the model they belong to is
        // released.
        ReleaseSongModel();
    }
}

TEST_F(DemoSongs, PlaylistPlaysTheThreeInTurn) {
    ASSERT_TRUE(
        WritePrivateProfileString("Kadenzo", "SONG", "C:\\KADENZO3\\DEMO.JKB", "CONTROL.INI"));
    // The index is global and could carry over from an earlier test; the first open has to give
    // DEMO1.MID.
    PlaylistIndex = 0;
    // The second round shows the wrap: after DEMO3.TDK the fourth open must give DEMO1.MID again.
    for (int round = 0; round < 2; ++round) {
        for (const DemoSong& song : Songs) {
            HFILE file = OpenConfiguredSong(ReportSongProblem);
            ASSERT_NE(file, HFILE_ERROR) << song.file;
            EXPECT_EQ(SongType, song.kind);
            EXPECT_EQ(std::string(SongPath), "C:\\KADENZO3\\" + std::string(song.file));
            _lclose(file);
        }
    }
}

} // namespace
