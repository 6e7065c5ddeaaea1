/*
 * Checks which file OpenConfiguredSong opens for a SONG setting, be it a song or a playlist, and
 * what it leaves behind in SongPath, SongType and PlaylistIndex. Each test writes its files under
 * a temporary root, points the setting at one of them and opens it through a helper that closes
 * the file again. PlaylistIndex is shared state that lives on between openings: it says which
 * entry comes next, so repeated calls walk through a playlist and the order of calls matters.
 * Failures are checked as well: no file may stay open, and the reason is reported as one line of
 * debug output.
 */
#include "song_test_support.h"

#include "kernel/host.h"
#include "playback/playback.h"
#include "songfiles/song_file.h"
#include "win16.h"

#include <string>
#include <sys/stat.h>

using fixtures::Bytes;
using fixtures::EmptySlot;
using fixtures::JukeboxEntry;
using fixtures::JukeboxFile;

namespace {

constexpr const char* PlaylistPath = "C:\\KADENZO3\\LIST.JKB";

// One note and no end-of-track event are enough here, because these tests only open and classify
// the song and never play it.
Bytes SmallMidi() {
    return fixtures::MidiFile(0, 96, {fixtures::MidiTrack().NoteOn(0, 0, 60, 64).body()});
}

Bytes SmallComposer() {
    return fixtures::ComposerFile({fixtures::ComposerTrack({}, {fixtures::ComposerRecord{}})});
}

} // namespace

class PlaylistTest : public SongTest {
  protected:
    // The base SetUp comes first because root is used right after it. The index is a global, so a
    // value left by another test would otherwise choose the first entry.
    void SetUp() override {
        SongTest::SetUp();
        PlaylistIndex = 0;
        root->WriteFile("C:\\KADENZO3\\A.MID", SmallMidi());
        root->WriteFile("C:\\KADENZO3\\C.CMP", SmallComposer());
    }

    // Opens the configured song as StartSong does and closes it again; the path opened, or ""
    // when there was none.
    std::string OpenAndClose() {
        HFILE file = OpenConfiguredSong(ReportSongProblem);
        if (file == HFILE_ERROR) {
            // Covers files opened on the way to a failure too, such as the playlist or a song that
            // was refused after its header had been read.
            EXPECT_EQ(win16::OpenFiles(), 0u) << "a failure leaves no file open";
            return "";
        }
        // Moving by 0 from the current position returns the offset without changing it, which
        // shows that any reading done to recognise the song was undone.
        EXPECT_EQ(_llseek(file, 0, SEEK_CURRENT), 0) << "the song is given at offset 0";
        _lclose(file);
        return SongPath;
    }

    // Replaces the one playlist file but leaves PlaylistIndex alone, so a test can let a position
    // carry over from one playlist to another.
    void UsePlaylist(const Bytes& playlist) {
        root->WriteFile(PlaylistPath, playlist);
        ConfigureSong(PlaylistPath);
    }
};

TEST_F(PlaylistTest, NothingChosenOpensNothing) {
    EXPECT_EQ(OpenAndClose(), "") << "no SONG key";
    ConfigureSong("X");
    EXPECT_EQ(OpenAndClose(), "");
    ConfigureSong("C:\\KADENZO3\\MISSING.MID");
    EXPECT_EQ(OpenAndClose(), "");
}

// The relative, lower-case setting comes back as a full upper-case path, and opening a plain song
// does not advance the playlist index.
TEST_F(PlaylistTest, ASongIsOpenedWithItsQualifiedPath) {
    ConfigureSong("..\\kadenzo3\\c.cmp"); // relative to C:\WINDOWS
    EXPECT_EQ(OpenAndClose(), "C:\\KADENZO3\\C.CMP");
    EXPECT_EQ(SongType, SongComposer);
    EXPECT_EQ(PlaylistIndex, 0);
}

TEST_F(PlaylistTest, StepsOverAnEmptySlotAndWraps) {
    UsePlaylist(JukeboxFile(
        {{"C:\\KADENZO3\\A.MID"}, {"C:\\KADENZO3\\A.MID", EmptySlot}, {"C:\\KADENZO3\\C.CMP"}}));
    struct Step {
        const char* opened;
        int16_t kind;
        int16_t indexAfter;
    };
    // From index 0 the first call opens entry 0 and leaves 1. The second finds slot 1 empty, opens
    // entry 2 and wraps from 3 to 0, after which the pair repeats.
    const Step steps[] = {
        {"C:\\KADENZO3\\A.MID", 0, 1},
        {"C:\\KADENZO3\\C.CMP", 3, 0},
        {"C:\\KADENZO3\\A.MID", 0, 1},
        {"C:\\KADENZO3\\C.CMP", 3, 0},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(OpenAndClose(), steps[i].opened) << "song " << i;
        EXPECT_EQ(SongType, steps[i].kind) << "song " << i;
        EXPECT_EQ(PlaylistIndex, steps[i].indexAfter) << "song " << i;
    }
}

// An entry that was tried and failed still moves the index on by one, so the next call gets past
// it, but the same call does not go on to the playable entry behind it. Empty slots are stepped
// over for at most one round: from 1 through 2 and 0 back to 1. A playlist with too many entries
// is refused whole, even though its first entry would play.
TEST_F(PlaylistTest, PlaylistsWithNothingToPlay) {
    struct Row {
        const char* name;
        Bytes playlist;
        int16_t indexBefore;
        int16_t indexAfter;
    };
    const Row rows[] = {
        {"no entries", JukeboxFile({}), 0, 0},
        {"a negative count", JukeboxFile({{"C:\\KADENZO3\\A.MID"}}, -3, 1), 0, 0},
        // With nothing to try, an index left over from a longer playlist is kept as it is.
        {"no entries, index left over", JukeboxFile({}), 2, 2},
        {"a negative count, index left over", JukeboxFile({{"C:\\KADENZO3\\A.MID"}}, -3, 1), 2, 2},
        {"all slots empty", JukeboxFile({{"A", EmptySlot}, {"B", EmptySlot}, {"C", EmptySlot}}), 1,
         1},
        {"an entry that is a playlist", JukeboxFile({{PlaylistPath}, {"C:\\KADENZO3\\A.MID"}}), 0,
         1},
        {"an entry that does not open", JukeboxFile({{"C:\\NONE.MID"}, {"C:\\KADENZO3\\A.MID"}}), 0,
         1},
        {"an entry shorter than its 94 bytes",
         [] {
             Bytes b = JukeboxFile({{"C:\\KADENZO3\\A.MID"}});
             // Leaves 93 of the only entry's 94 bytes, so the entry cannot be read in full.
             b.resize(b.size() - 1);
             return b;
         }(),
         0, 0},
        {"a path without its NUL", JukeboxFile({{std::string(90, 'A')}, {"C:\\KADENZO3\\A.MID"}}),
         0, 1},
        // Entry 698 would lie at an offset past 16 bits, inside an earlier entry.
        {"more entries than offsets reach", JukeboxFile({{"C:\\KADENZO3\\A.MID"}}, 699, 1), 0, 0},
    };
    for (const Row& row : rows) {
        UsePlaylist(row.playlist);
        PlaylistIndex = row.indexBefore;
        EXPECT_EQ(OpenAndClose(), "") << row.name;
        EXPECT_EQ(PlaylistIndex, row.indexAfter) << row.name;
    }
}

// Entry 697 starts 697 * 94 = 65518 bytes after the first entry, still within 16 bits, while entry
// 698 would start at 65612. Being the last of 698 entries, it also makes the index wrap to 0.
TEST_F(PlaylistTest, TheLastReachableEntryIsPlayed) {
    std::vector<JukeboxEntry> entries(698, JukeboxEntry{"X", EmptySlot});
    entries.back() = {"C:\\KADENZO3\\C.CMP"};
    UsePlaylist(JukeboxFile(entries));
    PlaylistIndex = 697;
    EXPECT_EQ(OpenAndClose(), "C:\\KADENZO3\\C.CMP");
    EXPECT_EQ(PlaylistIndex, 0);
}

TEST_F(PlaylistTest, AnIndexPastTheEndStartsOver) {
    UsePlaylist(JukeboxFile({{"C:\\KADENZO3\\A.MID"}, {"C:\\KADENZO3\\C.CMP"}}));
    // With two entries, 7 restarts at entry 0 and is not reduced to 7 % 2 = 1, which would open
    // C.CMP instead.
    PlaylistIndex = 7; // left over from a longer playlist
    EXPECT_EQ(OpenAndClose(), "C:\\KADENZO3\\A.MID");
    EXPECT_EQ(PlaylistIndex, 1);
}

TEST_F(PlaylistTest, PathsThatDoNotFitAreRefusedNotCut) {
    // An entry path of exactly 89 characters still fits.
    std::string folder = "C:\\KADENZO3\\" + std::string(60, 'D');
    // The folder has 72 characters, so 12 remain for the name: 72 + 1 + 12 + 4 = 89. One more
    // would leave no room for the NUL in a 90-byte path.
    std::string exact = folder + "\\" + std::string(89 - folder.size() - 1 - 4, 'S') + ".MID";
    ASSERT_EQ(exact.size(), 89u);
    root->WriteFile(exact.c_str(), SmallMidi());
    UsePlaylist(JukeboxFile({{exact}}));
    EXPECT_EQ(OpenAndClose(), exact);

    // A bare name found in a current directory whose qualified path passes 89 characters.
    std::string deep = folder + "\\" + std::string(30, 'E');
    // This directory has 103 characters, so the qualified path of LONG.MID has 112, although the
    // bare name has only 8.
    root->WriteFile((deep + "\\LONG.MID").c_str(), SmallMidi());
    ASSERT_TRUE(win16::SetCurrentDosDirectory(deep.c_str()));
    ConfigureSong("LONG.MID");
    EXPECT_EQ(OpenAndClose(), "");
    // The same limit through a playlist: the entry text fits, but it is the qualified path that
    // counts. The playlist itself is configured by its full path, so the changed current directory
    // does not affect it.
    UsePlaylist(JukeboxFile({{"LONG.MID"}}));
    EXPECT_EQ(OpenAndClose(), "");

    // The playlist's own path is never kept, so a long one does not stop its entries playing.
    root->WriteFile((deep + "\\LONG.JKB").c_str(), JukeboxFile({{"C:\\KADENZO3\\A.MID"}}));
    ConfigureSong("LONG.JKB");
    EXPECT_EQ(OpenAndClose(), "C:\\KADENZO3\\A.MID");
    // The only entry was played, so the index went to 1 and wrapped to 0.
    EXPECT_EQ(PlaylistIndex, 0);
}

// A song that cannot play leaves the saver silent, as it always has, but says in one line of
// debug output which setting is wrong and why; a song that plays, or none chosen, says nothing.
TEST_F(PlaylistTest, ASongThatCannotPlaySaysWhyInOneLine) {
    // Begins with the four letters of a MIDI header, so those alone must not make a file a song.
    root->WriteText("C:\\KADENZO3\\NOTES.TXT", "MThd? no, only a note to myself\n");
    // Opening a named pipe for reading normally blocks until a writer appears, so it has to be
    // turned down as no file before an ordinary open could hang.
    ASSERT_EQ(mkfifo((root->HostPath("C:\\KADENZO3") + "/PIPE.MID").c_str(), 0600), 0);
    root->WriteFile("C:\\KADENZO3\\GONE.JKB", JukeboxFile({{"C:\\KADENZO3\\GONE.MID"}}));
    root->WriteFile("C:\\KADENZO3\\EMPTY.JKB", JukeboxFile({{"A", EmptySlot}}));
    // Its only entry exists and is a valid playlist, so the complaint must be about nesting and
    // not about a missing file.
    root->WriteFile("C:\\KADENZO3\\NESTED.JKB", JukeboxFile({{"C:\\KADENZO3\\EMPTY.JKB"}}));
    struct Row {
        const char* song;
        const char* says; // a part of the one line, or nullptr for no line at all
    };
    const Row rows[] = {
        {"C:\\KADENZO3\\MISSING.MID",
         "SONG=C:\\KADENZO3\\MISSING.MID in CONTROL.INI names no file "
         "(nothing of that name, or a folder or a device); no music plays"},
        {"C:\\NOWHERE\\A.MID",
         "SONG=C:\\NOWHERE\\A.MID in CONTROL.INI names no file (nothing of that name"},
        {"/home/ann/song.mid", "SONG=/home/ann/song.mid in CONTROL.INI is a host path; SONG takes "
                               "a DOS path, here Z:\\home\\ann\\song.mid; no music plays"},
        {"C:\\KADENZO3\\NOTES.TXT", "NOTES.TXT in CONTROL.INI is not a song file"},
        {"C:\\KADENZO3", "SONG=C:\\KADENZO3 in CONTROL.INI names no file (nothing of that name"},
        {"C:\\KADENZO3\\PIPE.MID",
         "PIPE.MID in CONTROL.INI names no file (nothing of that name, or a folder or a device)"},
        {"C:\\KADENZO3\\GONE.JKB",
         "SONG=C:\\KADENZO3\\GONE.JKB in CONTROL.INI: the playlist's "
         "next entry C:\\KADENZO3\\GONE.MID names no file (nothing of that name"},
        {"C:\\KADENZO3\\EMPTY.JKB", "is a playlist with no entry that can be played"},
        {"C:\\KADENZO3\\NESTED.JKB",
         "entry C:\\KADENZO3\\EMPTY.JKB is itself a playlist, which a playlist cannot play"},
        {"X", nullptr},
        {"C:\\KADENZO3\\A.MID", nullptr},
    };
    std::vector<std::string> said;
    // Each debug call becomes one element of said, so the size counts the calls and the newline
    // check below looks inside a single call.
    win16::SetDebugOutput([&](const char* text) { said.push_back(text); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.song);
        said.clear();
        // Starts each playlist at its first entry, whatever position the previous row left.
        PlaylistIndex = 0;
        ConfigureSong(row.song);
        OpenAndClose();
        if (row.says == nullptr) {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty vector.
            EXPECT_TRUE(said.empty()) << said.front();
            continue;
        }
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(row.says), std::string::npos) << said[0];
        // The first newline must also be the last character, which rules out both a missing
        // newline and a second line.
        EXPECT_EQ(said[0].find('\n'), said[0].size() - 1) << "one line: " << said[0];
    }
    win16::SetDebugOutput({});
}
