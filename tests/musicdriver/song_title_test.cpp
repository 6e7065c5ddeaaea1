// The name, length and playlist place the driver gives a song for the note feed, from the file
// the program opened last and from CONTROL.INI's SONG.
#include "song_length.h"
#include "song_title.h"

#include "fixtures/song_builders.h"
#include "fixtures/temp_folder.h"
#include "fixtures/temp_root.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace fixtures;

// One whole track event with a delta time of 0: FF, the type, the text's length as a
// variable-length quantity, then the bytes. It is no chunk by itself, so it has to be joined into
// a track body, ahead of the end-of-track event.
Bytes Meta(uint8_t type, const std::string& text) {
    return Concat({{0x00, 0xFF, type},
                   VarLen(static_cast<uint32_t>(text.size())),
                   Bytes(text.begin(), text.end())});
}

// A complete track body: note 60 sounds for 0x60 = 96 ticks, one quarter note at the division of
// 96 used below, and then the track ends. As it closes the track, it goes last when joined with
// Meta().
Bytes NoteAndEnd() {
    return {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
}

// An empty vector may give a null pointer here along with size 0, which is the first cut tried
// below.
std::string Title(const Bytes& file) {
    return k3::MidiFileTitle(file.data(), file.size());
}

// The longest track ends the song, timed by the tempo changes of any track.
TEST(SongLength, AStandardMidiFileLastsToTheEndOfItsLongestTrackByItsTempoMap) {
    // The first argument is a delta in ticks, so the second tempo starts at tick 192. This track
    // ends there while the notes run to tick 384, so the length has to come from the other track:
    // two quarters at 1,000,000 microseconds and two at 250,000, 2,500,000 in all.
    const Bytes tempoTrack =
        MidiTrack().Tempo(0, 1'000'000).Tempo(96 * 2, 250'000).EndOfTrack().body();
    // Without a tempo a quarter lasts 500,000 microseconds, so 192 ticks at 96 a quarter give
    // 1,000,000. A length of 0 stands for "not known": a division with its top bit set counts
    // SMPTE frames instead of quarters, and gives 0 although the track holds a note.
    struct Case {
        const char* what;
        Bytes file;
        uint64_t micros;
    } cases[] = {
        {"no tempo: 120 a minute",
         MidiFile(0, 96,
                  {MidiTrack().NoteOn(0, 0, 60, 90).NoteOff(192, 0, 60).EndOfTrack().body()}),
         1'000'000},
        {"two tempos, the notes in another track",
         MidiFile(1, 96,
                  {tempoTrack,
                   MidiTrack().NoteOn(0, 0, 60, 90).NoteOff(96 * 4, 0, 60).EndOfTrack().body()}),
         2 * 1'000'000 + 2 * 250'000},
        {"a tempo after the last event changes nothing",
         MidiFile(1, 96,
                  {MidiTrack().NoteOn(0, 0, 60, 90).NoteOff(96, 0, 60).EndOfTrack().body(),
                   MidiTrack().Tempo(0, 500'000).Tempo(96, 100'000).EndOfTrack().body()}),
         500'000},
        {"SMPTE time", Concat({MidiHeader(0, 1, 0xE728), MidiChunk("MTrk", NoteAndEnd())}), 0},
        {"not a MIDI file", Bytes{'C', 'M', 'P', 'S', 0, 0, 0, 6, 1, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(k3::MidiFileLengthMicros(c.file.data(), c.file.size()), c.micros) << c.what;
    }
    // Cuts of this file pass through the header, then the tempo track, then the notes. A part may
    // give 0 or a shorter time, but never more than the whole.
    const Bytes whole = cases[1].file;
    for (std::size_t size = 0; size < whole.size(); ++size) {
        EXPECT_LE(k3::MidiFileLengthMicros(whole.data(), size), cases[1].micros)
            << "cut at " << size;
    }
}

// From a file, of any size up to the limit: a long song is read whole, and its length is the
// one its bytes give.
TEST(SongLength, ASongFileIsReadWholeHoweverLong) {
    TempFolder folder;
    // Each note adds 48 ticks, half a quarter, so 250,000 microseconds. 40000 of them make
    // 10,000,000,000, which does not fit in 32 bits; hence the widening before the multiplication
    // below.
    for (const int notes : {1, 40000}) {
        MidiTrack track;
        for (int i = 0; i < notes; ++i) {
            track.NoteOn(0, 0, 60, 90).NoteOff(48, 0, 60);
        }
        const Bytes file = MidiFile(0, 96, {track.EndOfTrack().body()});
        const std::string path = (folder.Path() / "song.mid").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its length is read. Opening it also truncates what the previous pass
        // wrote to the same path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        EXPECT_EQ(k3::SongFileLengthMicros(path), uint64_t(notes) * 250'000) << file.size();
    }
    // A file that cannot be opened gives 0, the same answer as one whose length cannot be told.
    EXPECT_EQ(k3::SongFileLengthMicros((folder.Path() / "none.mid").string()), 0u);
}

// A track name wins even when a text event comes before it. Spaces around the text are dropped,
// and each unprintable byte becomes one question mark. In the running-status case the second note
// has no status byte and the program change has a single data byte, so a reader that miscounts
// either would miss the name after them.
TEST(SongTitle, AStandardMidiFileIsNamedByItsFirstTracksNameElseItsText) {
    struct Case {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"a track name",
         MidiFile(1, 96, {Concat({Meta(0x01, "notes"), Meta(0x03, "Night Ferry"), NoteAndEnd()})}),
         "Night Ferry"},
        {"a text only", MidiFile(0, 96, {Concat({Meta(0x01, "  Copper Kettle "), NoteAndEnd()})}),
         "Copper Kettle"},
        {"after running-status notes",
         MidiFile(
             0, 96,
             {Concat({{0x00, 0x90, 60, 100, 0x10, 62, 90, 0x00, 0xC0, 5}, Meta(0x03, "Late")})}),
         "Late"},
        {"no name", MidiFile(0, 96, {NoteAndEnd()}), ""},
        {"a name in the second track only",
         MidiFile(1, 96, {NoteAndEnd(), Concat({Meta(0x03, "Second"), NoteAndEnd()})}), ""},
        {"unprintable bytes", MidiFile(0, 96, {Concat({Meta(0x03, "A\x01\xE9Z"), NoteAndEnd()})}),
         "A??Z"},
        {"not a MIDI file", Bytes{'C', 'M', 'P', 'S', 0, 0, 0, 6, 1, 0, 0, 0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Title(c.file), c.expected) << c.what;
    }
    // Cut anywhere, the file is read only within its bytes and names nothing false.
    const Bytes whole = MidiFile(1, 96, {Concat({Meta(0x03, "Night Ferry"), NoteAndEnd()})});
    // The name comes out complete or not at all: a cut just after "Night" must give an empty
    // title. Each cut is copied into a vector of its own, so the bytes beyond it are not there to
    // be read.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const std::string title = Title(cut);
        EXPECT_TRUE(title.empty() || title == "Night Ferry") << "cut at " << size << ": " << title;
    }
}

// Sets up the two things a title is found from: the SONG setting and the file opened last. A test
// writes its files first, then calls Song() and Opened(), and only then asks for the title.
class SongAboutToPlay : public ::testing::Test {
  protected:
    // Opening the file is what counts, so it is closed again at once and nothing is read. A failed
    // ASSERT returns from this helper only; the test itself goes on.
    void Opened(const char* dosPath) {
        OFSTRUCT found{};
        const HFILE file = OpenFile(dosPath, &found, OF_READ);
        ASSERT_NE(file, HFILE_ERROR) << dosPath;
        _lclose(file);
    }
    void Song(const char* setting) {
        ASSERT_TRUE(WritePrivateProfileString("Kadenzo", "SONG", setting, "CONTROL.INI"));
    }
    // GoogleTest builds a new fixture object for each test, so each one starts with its own root.
    TempRoot root;
};

TEST_F(SongAboutToPlay, ASongAloneIsNamedWithNoPlace) {
    root.WriteFile("C:\\KADENZO3\\FERRY.MID",
                   MidiFile(0, 96, {Concat({Meta(0x03, "Night Ferry"), NoteAndEnd()})}));
    root.WriteFile("C:\\KADENZO3\\KETTLE.CMP",
                   Bytes{'C', 'M', 'P', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Song("C:\\KADENZO3\\FERRY.MID");
    Opened("C:\\KADENZO3\\FERRY.MID");
    k3::SongTitle title = k3::TitleOfSongAboutToPlay(0);
    EXPECT_EQ(title.name, "Night Ferry");
    EXPECT_EQ(title.place, 0u);
    // Both the setting and the opened file move on to the second song before the title is asked
    // for again. The fallback name is the file name with its extension, without the folder.
    Song("C:\\KADENZO3\\KETTLE.CMP");
    Opened("C:\\KADENZO3\\KETTLE.CMP");
    title = k3::TitleOfSongAboutToPlay(0);
    EXPECT_EQ(title.name, "KETTLE.CMP") << "a song without a name inside is named by its file";
}

// The list numbers its filled slots: A is 1, B is 2 and A again is 3. The search starts after the
// previous place and wraps round, so A after 2 is 3, while A after 3 is 1. B is listed in lower
// case and opened in upper case, so paths must match whatever their case.
TEST_F(SongAboutToPlay, APlaylistsSongIsPlacedAtItsNextListing) {
    const Bytes a = MidiFile(0, 96, {Concat({Meta(0x03, "Song A"), NoteAndEnd()})});
    const Bytes b = MidiFile(0, 96, {Concat({Meta(0x03, "Song B"), NoteAndEnd()})});
    root.WriteFile("C:\\KADENZO3\\A.MID", a);
    root.WriteFile("C:\\KADENZO3\\B.MID", b);
    root.WriteFile("C:\\KADENZO3\\LIST.JKB", JukeboxFile({{"C:\\KADENZO3\\A.MID"},
                                                          {"", EmptySlot},
                                                          {"C:\\KADENZO3\\b.mid"},
                                                          {"C:\\KADENZO3\\A.MID"}}));
    Song("C:\\KADENZO3\\LIST.JKB");
    struct Step {
        const char* song;
        uint32_t previous, place;
    } steps[] = {{"C:\\KADENZO3\\A.MID", 0, 1},
                 {"C:\\KADENZO3\\B.MID", 1, 2},
                 {"C:\\KADENZO3\\A.MID", 2, 3},
                 {"C:\\KADENZO3\\A.MID", 3, 1}};
    for (const Step& s : steps) {
        Opened(s.song);
        const k3::SongTitle title = k3::TitleOfSongAboutToPlay(s.previous);
        EXPECT_EQ(title.place, s.place) << s.song << " after " << s.previous;
        EXPECT_EQ(title.count, 3u) << "the empty slot is no place";
    }
    // C holds the same bytes as A, title included, so a place found by title instead of path would
    // show up here.
    root.WriteFile("C:\\KADENZO3\\C.MID", a);
    Opened("C:\\KADENZO3\\C.MID");
    EXPECT_EQ(k3::TitleOfSongAboutToPlay(0).place, 0u) << "a song the playlist does not list";
}

} // namespace
