// kadenzo-render end to end: a song of each kind through the real program and driver into a
// Standard MIDI File, compared with the stream that the song's events imply.
#include "fixtures/font_builders.h"
#include "fixtures/private_files.h"
#include "fixtures/song_builders.h"
#include "fixtures/special_files.h"
#include "fixtures/temp_folder.h"
#include "smf_reader.h"
#include "song_stream.h"
#include "wave_reader.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// What one run of the tool left behind. The status is -1 when the command did not exit normally,
// so no expected status of 0, 1 or 2 can match it by chance; errors holds the whole of stderr.
struct RenderRun {
    int status;
    std::string errors;
};

// A folder of this process's own: CTest runs the cases side by side, and other build folders'
// runs share the same temporary directory.
class OwnFolder {
  public:
    // mkdtemp overwrites the six X's in place, which is why it needs the writable buffer of name;
    // only after the call does name hold the real path. A throw here leaves the static in Folder()
    // unmade, so the next call to Folder() tries again.
    OwnFolder() {
        std::string name = (fs::path(::testing::TempDir()) / "k3-render-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder for the renders: " + name);
        }
        path_ = name;
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~OwnFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// The folder is made at the first call and removed when the process exits. Tests that run in one
// process therefore share it and see each other's files, so a test that depends on a file's
// contents writes it first, even under a name used before.
fs::path Folder() {
    static const OwnFolder folder;
    return folder.Path();
}

// With `root`, the tool sees it as $KADENZO_ROOT.
RenderRun Render(const std::string& arguments, const char* root = nullptr) {
    const char* build = std::getenv("KADENZO_BUILD_DIR");
    const std::string errors = (Folder() / "stderr.txt").string();
    // The command goes through a shell. Arguments are pasted in as they are, so a caller must
    // quote whatever holds spaces or backslashes itself. The assignment in front sets KADENZO_ROOT
    // for this one command and leaves the test's own environment alone. Each run overwrites the
    // same stderr.txt, so runs must not overlap.
    const std::string command =
        (root != nullptr ? "KADENZO_ROOT='" + std::string(root) + "' " : std::string()) +
        std::string(build != nullptr ? build : ".") + "/bin/kadenzo-render --quiet " + arguments +
        " 2>" + errors;
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    // std::system returns a raw wait status, which on Linux is 256 for an exit code of 1, so it
    // has to be unpacked before it can be compared.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(in), {})};
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before a
// render is started on them. An existing file of the same name is replaced.
void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(Folder() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Serves for any channel message, not only note-ons: the status byte is passed whole, and d2 is 0
// for a program change, which has one data byte. The tick is absolute, unlike the deltas the song
// builders take.
StreamItem On(uint64_t tick, uint8_t status, uint8_t d1, uint8_t d2) {
    return {StreamItem::Channel, tick, status, d1, d2};
}

// A format 0 file at 120 ticks to the quarter, so its ticks are song time as they stand.
Bytes MidiSong() {
    // The first argument of each call is the delta from the event before, so the ticks add up as
    // 0, 120, 130, 420, 425 and 525, the ones MidiSongStream lists. The time signature gives its
    // denominator as a power of two: 3 and 2 mean 3/4.
    MidiTrack track;
    track.Tempo(0, 500000)
        .TimeSignature(0, 3, 2)
        .Event(0, {0xC0, 5})
        .NoteOn(0, 0, 60, 100)
        .NoteOff(120, 0, 60)
        .Event(10, {0xB0, 7, 100})
        .NoteOn(290, 0, 64, 80) // a gap of more than 240 ticks
        .Event(5, {0xE0, 0, 64})
        .NoteOff(100, 0, 64)
        .EndOfTrack();
    return MidiFile(0, 120, {track.body()});
}
// The meter comes before the tempo at tick 0, although the track holds them the other way round.
// The tempo is in beats per minute: 60,000,000 / 500,000 = 120.
std::vector<StreamItem> MidiSongStream() {
    return {{StreamItem::Meter, 0, 3, 24, 0},
            {StreamItem::Tempo, 0, 120, 0, 0},
            On(0, 0xC0, 5, 0),
            On(0, 0x90, 60, 100),
            On(120, 0x90, 60, 0), // the reader stores a note-off as a note-on of velocity 0
            On(130, 0xB0, 7, 100),
            On(420, 0x90, 64, 80),
            On(425, 0xE0, 0, 64),
            On(525, 0x90, 64, 0)};
}

// Each delta counts from the start of the note before, not from its end, so the notes start at 0,
// 50 and 350. With their durations they end at 100, 80 and 360: the second note ends inside the
// first, and its note-off has to come out ahead of the first one's.
Bytes ComposerSong() {
    return ComposerFile(
        {ComposerTempoChunk({{0, 90}}), ComposerMeterChunk({{480, 3, 4}}),
         ComposerTrack(
             {0, 1, 0, 0},
             {{.delta = 0, .duration = 100, .note = 60, .velocity = 90, .channel = 1},
              {.delta = 50, .duration = 30, .note = 62, .velocity = 91, .channel = 1},
              {.delta = 300, .duration = 10, .note = 64, .velocity = 92, .channel = 2}})});
}
// Note-offs are expected in order of time, 80 before 100, whatever the order of the notes in the
// track. The channel is the low half of the status byte: channel 1 gives 0x91 and channel 2 gives
// 0x92.
std::vector<StreamItem> ComposerSongStream() {
    return {{StreamItem::Meter, 0, 3, 24, 0},
            {StreamItem::Tempo, 0, 90, 0, 0},
            On(0, 0x91, 60, 90),
            On(50, 0x91, 62, 91),
            On(80, 0x91, 62, 0),
            On(100, 0x91, 60, 0),
            On(350, 0x92, 64, 92),
            On(360, 0x92, 64, 0)};
}

// Times here are absolute, so the second note starts at 60, exactly where the first one ends. The
// notes set no velocity, and the stream expects 100 for them. In 6/8 the beat is an eighth, half
// of a quarter's 24 MIDI clocks, hence the 12 in the expected meter.
Bytes TapedeckSong() {
    return TapedeckFile(
        {TapedeckTempoChunk({{0, 150}}), TapedeckMeterChunk({{0, 6, 8}}),
         TapedeckTrack({0, 3, 0, 0}, {{.time = 0, .duration = 60, .channel = 3, .note = 50},
                                      {.time = 60, .duration = 60, .channel = 3, .note = 52}})});
}
std::vector<StreamItem> TapedeckSongStream() {
    // At one time a pending note-off goes out before the track's next event.
    return {{StreamItem::Meter, 0, 6, 12, 0},
            {StreamItem::Tempo, 0, 150, 0, 0},
            On(0, 0x93, 50, 100),
            On(60, 0x93, 50, 0),
            On(60, 0x93, 52, 100),
            On(120, 0x93, 52, 0)};
}

// The expected stream is turned into file events first, so both sides are compared in the form the
// file has. ASSERT_EQ returns from this helper only: after an unreadable file the calling test
// goes on to its next check, and the text in what tells which one failed.
void ExpectStream(const fs::path& file, const std::vector<StreamItem>& stream, const char* what) {
    const SmfFile smf = ReadSmf(file.string());
    ASSERT_EQ(smf.error, "") << what;
    EXPECT_EQ(smf.events, SmfEventsOf(stream)) << what;
}

} // namespace

TEST(KadenzoRender, EachKindOfSongBecomesTheStreamItsEventsImply) {
    Write("SONG.MID", MidiSong());
    Write("SONG.CMP", ComposerSong());
    Write("SONG.TDK", TapedeckSong());
    // Two of the three slots hold a song. NONE.MID is never written, so the run can only succeed
    // if the empty slot is passed over without being opened. The entries are bare names, and their
    // files lie beside the playlist.
    Write("LIST.JKB", JukeboxFile({{"SONG.TDK"}, {"NONE.MID", EmptySlot}, {"SONG.MID"}}));
    struct Row {
        const char* song;
        std::vector<StreamItem> stream;
    };
    const Row rows[] = {{"SONG.MID", MidiSongStream()},
                        {"SONG.CMP", ComposerSongStream()},
                        {"SONG.TDK", TapedeckSongStream()}};
    for (const Row& row : rows) {
        // The song's whole name is kept, as in SONG.MID.out.mid, so that the three outputs do not
        // overwrite each other while the ending still asks for a MIDI file.
        const fs::path out = Folder() / (std::string(row.song) + ".out.mid");
        const RenderRun run = Render((Folder() / row.song).string() + " " + out.string());
        EXPECT_EQ(run.status, 0) << row.song << ": " << run.errors;
        ExpectStream(out, row.stream, row.song);
    }

    // A playlist steps on with every song, past its empty slot, and starts over after the last.
    const RenderRun run = Render("--songs 3 " + (Folder() / "LIST.JKB").string() + " " +
                                 (Folder() / "list.mid").string());
    EXPECT_EQ(run.status, 0) << run.errors;
    // With several songs the number goes in front of the extension, so list.mid becomes list-1.mid
    // to list-3.mid. Song 3 equals song 1 because the list has only two filled slots and wraps.
    ExpectStream(Folder() / "list-1.mid", TapedeckSongStream(), "playlist song 1");
    ExpectStream(Folder() / "list-2.mid", MidiSongStream(), "playlist song 2");
    ExpectStream(Folder() / "list-3.mid", TapedeckSongStream(), "playlist song 3");
}

TEST(KadenzoRender, APlaylistInAUsersRootFindsItsEntriesAndLeavesTheRootAlone) {
    // A root laid out as the first run makes one: the playlist names its songs on drive C:.
    const fs::path root = Folder() / "user-root";
    const fs::path product = root / "drive_c" / "KADENZO3";
    fs::create_directories(product);
    fs::create_directories(root / "drive_c" / "WINDOWS");
    fs::create_directories(root / "dosdevices");
    // The link's target is relative and is resolved from dosdevices, where the link lies, so c:
    // leads to drive_c of this same root.
    fs::create_directory_symlink("../drive_c", root / "dosdevices" / "c:");
    const auto put = [](const fs::path& file, const Bytes& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    put(product / "SONG.MID", MidiSong());
    put(product / "LIST.JKB", JukeboxFile({{"C:\\KADENZO3\\SONG.MID"}}));
    // The file is given known contents so that the comparison at the end of the test can show that
    // the run did not rewrite it.
    std::ofstream(product / "K3.INI") << "[Kadenzo]\nMIDIDLL=K3_MULTI.DLL\n";

    // No root is passed to Render here, so the drive C: of the playlist's entry has to be found
    // from where the playlist itself lies.
    const RenderRun run =
        Render((product / "LIST.JKB").string() + " " + (Folder() / "user-list.mid").string());
    EXPECT_EQ(run.status, 0) << run.errors;
    ExpectStream(Folder() / "user-list.mid", MidiSongStream(), "a playlist of the user's root");
    std::ifstream ini(product / "K3.INI");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ini), {}),
              "[Kadenzo]\nMIDIDLL=K3_MULTI.DLL\n");
    // WINDOWS was created empty above, so a CONTROL.INI in it could only have come from the run.
    EXPECT_FALSE(fs::exists(root / "drive_c" / "WINDOWS" / "CONTROL.INI"));
}

// The DOS path setup stores plays as its host file does, through the user's own drive map (the
// music drive M: among them); a drive the root lacks, or no root at all, is said.
TEST(KadenzoRender, TheDosPathThatSetupStoresNamesTheSongInTheUsersRoot) {
    const fs::path root = Folder() / "dos-root";
    const fs::path music = Folder() / "dos-music" / "Game Music";
    fs::create_directories(music);
    fs::create_directories(root / "drive_c" / "WINDOWS");
    fs::create_directories(root / "dosdevices");
    fs::create_directory_symlink("../drive_c", root / "dosdevices" / "c:");
    // Drive M: leads to a folder outside the root. The names on disk are in mixed case, Game
    // Music/Opening.mid, while the DOS path is all capitals, so the first row also needs a match
    // that ignores case.
    fs::create_directory_symlink(Folder() / "dos-music", root / "dosdevices" / "m:");
    std::ofstream(music / "Opening.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(MidiSong().data()),
               static_cast<std::streamsize>(MidiSong().size()));
    struct Row {
        const char* root; // KADENZO_ROOT
        const char* song;
        int status;
        const char* said; // a part of stderr
    };
    // The rows below keep bare pointers into these two strings, so the strings must be declared
    // before the rows and stay unchanged while the rows are in use.
    const std::string rootText = root.string(), missing = (Folder() / "no-root").string();
    // The single quotes are for the shell: they keep the backslashes and the space of the DOS path
    // in one argument. The root has links for c: and m: only, so Q: cannot be resolved in it, and
    // the last row repeats the first song under a root that does not exist.
    const Row rows[] = {
        {rootText.c_str(), "'M:\\GAME MUSIC\\OPENING.MID'", 0, ""},
        {rootText.c_str(), "'Q:\\OPENING.MID'", 1, "names a drive or a folder that"},
        {missing.c_str(), "'M:\\GAME MUSIC\\OPENING.MID'", 1, "there is no Windows root at"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.song);
        const fs::path out = Folder() / "dos-song.mid";
        // All rows share one output name, so the file of an earlier row is removed lest it pass
        // for the result of this one.
        fs::remove(out);
        const RenderRun run = Render(std::string(row.song) + " " + out.string(), row.root);
        EXPECT_EQ(run.status, row.status) << run.errors;
        // An empty text is found at position 0 of any string, so a row that expects no message
        // passes this check whatever stderr holds.
        EXPECT_NE(run.errors.find(row.said), std::string::npos) << run.errors;
        if (row.status == 0) {
            ExpectStream(out, MidiSongStream(), "a song named by its DOS path");
        }
    }
    EXPECT_FALSE(fs::exists(missing)) << "no root is made";
}

TEST(KadenzoRender, FailuresGiveTheProgramsTextAndLeaveNoFile) {
    // Plain text of 14 bytes, as many as the header chunk of a Standard MIDI File takes, so the
    // file is not too short to hold a header; its contents are what is wrong.
    Write("TEXT.MID", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'});
    // The header announces one track, but the file stops two bytes into the four-byte length of
    // that track's chunk.
    Write("SHORT.MID", Concat({MidiHeader(0, 1, 120), Bytes{'M', 'T', 'r', 'k', 0, 0}}));
    struct Row {
        const char* arguments;
        int status;
        const char* message;
    };
    // The last two words of each row are the song and the output, and anything before them is
    // options; the loop relies on that order. SONG.MID is not written by this test: both rows that
    // name it expect status 2 for a bad command line.
    const Row rows[] = {
        {"TEXT.MID text.mid", 1, "Kadenzo Error - Can't open song file."},
        {"SHORT.MID short.mid", 1, "Kadenzo Error - "},
        {"NOWHERE.MID nowhere.mid", 1, "cannot read the song"},
        {"SONG.MID song.txt", 2, "OUTPUT must end in .wav or .mid"},
        {"--songs 0 SONG.MID zero.mid", 2, "--songs takes a number"},
    };
    for (const Row& row : rows) {
        const std::string arguments = row.arguments;
        // Splits from the right. In "--songs 0 SONG.MID zero.mid" the two spaces found are at 18
        // and 9, which leaves "--songs 0 " as the options. Without options the second search gives
        // npos, and npos + 1 wraps round to 0, so the song starts at the first character and the
        // options are empty.
        const std::size_t space = arguments.rfind(' ');
        const std::size_t first = arguments.rfind(' ', space - 1);
        const std::string song = arguments.substr(first + 1, space - first - 1);
        const std::string out = arguments.substr(space + 1);
        const std::string full = arguments.substr(0, first + 1) + (Folder() / song).string() + " " +
                                 (Folder() / out).string();
        const RenderRun run = Render(full);
        EXPECT_EQ(run.status, row.status) << row.arguments << ": " << run.errors;
        EXPECT_NE(run.errors.find(row.message), std::string::npos)
            << row.arguments << ": " << run.errors;
        EXPECT_FALSE(fs::exists(Folder() / out)) << row.arguments;
    }
}

TEST(KadenzoRender, AFailureNamesTheSongThatFailed) {
    Write("GARBAGE.MID", Bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'});
    Write("LOST.JKB", JukeboxFile({{"C:\\ELSEWHERE\\GONE.MID"}}));
    struct Row {
        const char* song;
        // A file given directly is named by its resolved path, so the expected text goes through
        // fs::canonical in case the temporary directory is reached by a link. A playlist's entry
        // is named as the playlist spells it.
        std::string names;
    } rows[] = {
        {"GARBAGE.MID", "the song was " + (fs::canonical(Folder()) / "GARBAGE.MID").string()},
        {"LOST.JKB", "the song was C:\\ELSEWHERE\\GONE.MID (not found"},
    };
    for (const Row& row : rows) {
        const RenderRun run =
            Render((Folder() / row.song).string() + " " + (Folder() / "failed.mid").string());
        EXPECT_EQ(run.status, 1) << row.song << ": " << run.errors;
        EXPECT_NE(run.errors.find(row.names), std::string::npos) << row.song << ": " << run.errors;
    }
}

TEST(KadenzoRender, ASongWithoutEndIsCutAtTheBound) {
    // One note held for two hours: longer than a bound of one minute.
    MidiTrack track;
    track.NoteOn(0, 0, 60, 100);
    for (int i = 0; i < 60; ++i) {
        track.Event(28800, {0xB0, 1, 0}); // two minutes at 120 bpm
    }
    track.NoteOff(0, 0, 60).EndOfTrack();
    Write("LONG.MID", MidiFile(0, 120, {track.body()}));
    const RenderRun run = Render("--max-minutes 1 " + (Folder() / "LONG.MID").string() + " " +
                                 (Folder() / "long.mid").string());
    // Reaching the bound counts as success. The notice about the cut must appear on stderr even
    // though Render passes --quiet.
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("cut"), std::string::npos) << run.errors;
    const SmfFile smf = ReadSmf((Folder() / "long.mid").string());
    ASSERT_EQ(smf.error, "");
    // Calling back() on an empty vector is undefined, so the test has to stop here if no events
    // were read.
    ASSERT_FALSE(smf.events.empty());
    EXPECT_EQ(smf.events.back().bytes, (std::vector<uint8_t>{0x80, 60, 0}))
        << "the held note is ended where the song was cut";
}

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected text fails instead of throwing.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat and not stat, so a link is reported as S_IFLNK and not as the type of its target. The
// result is 0 when nothing is at the path, which equals none of the file types the rows expect.
mode_t TypeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// One note held for two hours, which the render cuts at its bound.
Bytes EndlessSong() {
    MidiTrack track;
    track.NoteOn(0, 0, 60, 100);
    for (int i = 0; i < 60; ++i) {
        track.Event(28800, {0xB0, 1, 0}); // two minutes at 120 bpm
    }
    track.NoteOff(0, 0, 60).EndOfTrack();
    return MidiFile(0, 120, {track.body()});
}

// Names in a folder that the writer's temporaries would have: ".NAME.XXXXXX".
std::vector<std::string> Hidden(const fs::path& folder) {
    // The search goes down through subfolders and takes every name that begins with a dot. Test
    // folders must therefore hold no dot names of their own. Full paths are returned so that a
    // failed comparison shows where a leftover lies.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string()[0] == '.') {
            names.push_back(entry.path().string());
        }
    }
    return names;
}

} // namespace

// OUTPUT may name anything: a file is replaced only by a whole new take, a link's target is, a
// device is written as it stands, and nothing else is ever replaced or removed, not even when
// the song fails. Success is said only for a file this run put in place.
TEST(KadenzoRender, OutputIsWrittenOrRefusedAndWhatWasThereIsKept) {
    const TempFolder folder("k3-render-out");
    Write("OK.MID", MidiSong());
    Write("BAD.MID", Bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'});
    const std::string good = (Folder() / "OK.MID").string();
    const std::string bad = (Folder() / "BAD.MID").string();
    std::string deep = folder.Path().string();
    // Each turn adds 58 characters, a slash and a name of 57, so the path passes 600 while every
    // single name stays far below the usual limit of 255 for one component.
    while (deep.size() < 600) {
        deep += "/a-folder-with-a-long-name-to-pass-five-hundred-and-eleven";
    }
    fs::create_directories(deep);
    // Writes text that is no MIDI file, so a later read tells a replaced file from a kept one. It
    // returns true so that it can serve as a row's whole make step.
    const auto older = [&](const char* name) {
        std::ofstream(folder / name) << "the older take";
        return true;
    };
    struct Row {
        const char* what;
        std::function<bool()> make; // false: cannot be made here, skipped
        std::string song;
        std::string output;
        int status;
        const char* message;
        mode_t typeAfter;
        const char* contentAfter; // nullptr: a Standard MIDI File; "" not checked
    };
    const Row rows[] = {
        {"a new file", [] { return true; }, good, folder / "new.mid", 0, "", S_IFREG, nullptr},
        {"an older file", [&] { return older("old.mid"); }, good, folder / "old.mid", 0, "",
         S_IFREG, nullptr},
        {"a path of more than 511 characters", [] { return true; }, good, deep + "/deep.mid", 0, "",
         S_IFREG, nullptr},
        {"a link",
         [&] {
             // The comma operator runs both steps in order and yields true. The link names its
             // target relative to its own folder. The row checks only that the link is still a
             // link; the target is read after the loop.
             return older("target.mid"), fs::create_symlink("target.mid", folder / "link.mid"),
                    true;
         },
         good, folder / "link.mid", 0, "", S_IFLNK, ""},
        {"a directory", [&] { return fs::create_directory(folder / "dir.mid"); }, good,
         folder / "dir.mid", 1, "Is a directory", S_IFDIR, ""},
        {"a private null device",
         [&] { return !MakeNode(folder / "null.mid", NodeKind::CharDevice); }, good,
         folder / "null.mid", 0, "", S_IFCHR, ""},
        {"a FIFO", [&] { return !MakeNode(folder / "fifo.mid", NodeKind::Fifo); }, good,
         folder / "fifo.mid", 1, "is a FIFO", S_IFIFO, ""},
        {"a failing song over an older file", [&] { return older("kept.mid"); }, bad,
         folder / "kept.mid", 1, "Can't open song file.", S_IFREG, "the older take"},
        {"a failing song over a directory",
         [&] { return fs::create_directory(folder / "empty.mid"); }, bad, folder / "empty.mid", 1,
         "", S_IFDIR, ""},
        {"a failing song over a private null device",
         [&] { return !MakeNode(folder / "dev.mid", NodeKind::CharDevice); }, bad,
         folder / "dev.mid", 1, "", S_IFCHR, ""},
    };
    // Each row makes its own starting state just before its run, under a name no other row uses,
    // so a skipped row does not disturb the rest.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.make()) {
            std::printf("[ SKIPPED  ] %s: cannot be made here\n", row.what);
            continue;
        }
        const RenderRun run = Render("--max-minutes 1 " + row.song + " " + row.output);
        EXPECT_EQ(run.status, row.status) << run.errors;
        EXPECT_NE(run.errors.find(row.message), std::string::npos) << run.errors;
        EXPECT_EQ(TypeOf(row.output), row.typeAfter);
        // Three cases: nullptr wants a readable MIDI file, a text wants exactly that text, and an
        // empty text checks nothing, which keeps the test from reading a device, a FIFO or a
        // directory.
        if (row.contentAfter == nullptr) {
            EXPECT_EQ(ReadSmf(row.output).error, "");
        } else if (*row.contentAfter != '\0') {
            EXPECT_EQ(ReadAll(row.output), row.contentAfter);
        }
    }
    // The target began as plain text, so reading it as a MIDI file without error shows that the
    // render went through the link.
    EXPECT_EQ(ReadSmf((folder / "target.mid").string()).error, "") << "the link's target";
    EXPECT_EQ(Hidden(folder.Path()), std::vector<std::string>{}) << "temporaries left behind";
}

TEST(KadenzoRender, AFullDiskIsSaidAndTheOlderTakeStays) {
    const std::string soundFont = TestSoundFont();
    if (soundFont.empty()) {
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    const TempFolder folder("k3-render-full");
    // The mount must be smaller than the take. The song's 525 ticks last about 2.2 seconds, which
    // as 16-bit stereo at 44.1 kHz come to some 385,000 bytes.
    PrivateMount disk(folder.Path().string(), 256);
    // Not every system lets a test mount a disk, so a failed mount skips the test and gives the
    // reason.
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    Write("OK.MID", MidiSong());
    const fs::path output = fs::path(disk.Path()) / "take.wav";
    std::ofstream(output) << "the older take";
    const RenderRun run = Render("--soundfont " + soundFont + " " + (Folder() / "OK.MID").string() +
                                 " " + output.string());
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadAll(output), "the older take");
    EXPECT_EQ(Hidden(disk.Path()), std::vector<std::string>{});
}

// Ctrl-C and its kin: the unfinished take and the private root go, an older take stays, and the
// tool ends by the signal, which a shell reports as 128 and its number.
TEST(KadenzoRender, ASignalEndsItCleanlyWithTheStatusShellsExpect) {
    const std::string soundFont = TestSoundFont();
    if (soundFont.empty()) {
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    const TempFolder folder("k3-render-signal");
    const TempFolder temporary("k3-render-tmp"); // where the private root is made
    Write("LONG.MID", EndlessSong());
    const fs::path output = folder / "long.wav";
    std::ofstream(output) << "the older take";
    const char* build = std::getenv("KADENZO_BUILD_DIR");
    // The tool is spawned directly and not through Render: std::system would wait for the run to
    // end, and it would put a shell between the test and the process that has to get the signal.
    const std::string program = std::string(build != nullptr ? build : ".") + "/bin/kadenzo-render";
    const struct {
        int signal;
        int shellStatus;
    } rows[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& row : rows) {
        SCOPED_TRACE(strsignal(row.signal));
        const std::string song = (Folder() / "LONG.MID").string();
        const std::string font = soundFont;
        const std::string out = output.string();
        const std::string tmpdir = "TMPDIR=" + temporary.Path().string();
        // posix_spawn takes arrays of non-const pointers that end with a null pointer, hence the
        // casts. The pointers refer to the strings above, which must live until the call returns.
        std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                                   const_cast<char*>("--quiet"),
                                   const_cast<char*>("--soundfont"),
                                   const_cast<char*>(font.c_str()),
                                   const_cast<char*>(song.c_str()),
                                   const_cast<char*>(out.c_str()),
                                   nullptr};
        // This is the child's whole environment: it inherits nothing from the test, and TMPDIR
        // sends its private root to a folder that can be checked for leftovers.
        std::vector<char*> envp = {const_cast<char*>(tmpdir.c_str()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(
            ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        // Once the take is being written, the render is well under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A hidden name in the output folder is the sign that the writer has begun its temporary
        // file. The wait ends after 20 seconds at most. It depends on the folder being free of
        // such names at the start of each row, as the checks after the signal require.
        while (Hidden(folder.Path()).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(Hidden(folder.Path()).size(), 1u) << "the take was never begun";
        // Without this check, finding the folder empty after the signal would prove nothing, since
        // the private root might never have been made.
        EXPECT_FALSE(fs::is_empty(temporary.Path())) << "no private root";
        ::kill(child, row.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The process has to die of the signal itself. Calling exit(130) would look the same in a
        // shell but fails here, and WTERMSIG has a meaning only once this holds.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(128 + WTERMSIG(status), row.shellStatus);
        EXPECT_EQ(Hidden(folder.Path()), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(temporary.Path())) << "the private root was left";
        EXPECT_EQ(ReadAll(output), "the older take");
    }
}

TEST(KadenzoRender, TheCommandLineSaysTheOneProblemAndTakesGnuForms) {
    Write("SONG.MID", MidiSong());
    Write("WORDS.MID", Bytes{'j', 'u', 's', 't', ' ', 'w', 'o', 'r', 'd', 's', '.', '.', '.', '!'});
    const std::string song = (Folder() / "SONG.MID").string();
    struct Row {
        std::string arguments;
        int status;
        std::string message;
    };
    // The first row plays a single song twice, which gives gnu-1.mid and gnu-2.mid; the second of
    // them is read after the loop. Rows with a bare output name all expect a failure, so no file
    // should appear in the working directory.
    const Row rows[] = {
        {"--songs=2 " + song + " " + (Folder() / "gnu.mid").string(), 0, ""},
        {"--max-minutes=5 " + song + " " + (Folder() / "gnu5.mid").string(), 0, ""},
        {"--max-minutes 0.1 " + song + " x.mid", 2,
         "--max-minutes takes a number of minutes: a whole number from 1 to 100000, not 0.1"},
        {"--songs=two " + song + " x.mid", 2, "a whole number from 1 to 100000, not two"},
        {"--quiet=yes " + song + " x.mid", 2, "--quiet takes no value"},
        {"--bogus " + song + " x.mid", 2, "unknown option --bogus"},
        {song, 2, "SONG and OUTPUT are both needed"},
        {Folder().string() + " dir.mid", 1,
         "cannot read the song " + Folder().string() + ": it is a directory, not a song file"},
        {(Folder() / "WORDS.MID").string() + " words.mid", 1, "it opened, but it is no song"},
    };
    for (const Row& row : rows) {
        const RenderRun run = Render(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments << ": " << run.errors;
        EXPECT_NE(run.errors.find(row.message), std::string::npos)
            << row.arguments << ": " << run.errors;
        // Status 2 stands for a wrong command line. Only then is the pointer to --help expected,
        // and the full usage text must not be printed with it.
        if (row.status == 2) {
            EXPECT_NE(run.errors.find("Try 'kadenzo-render --help' for more information."),
                      std::string::npos)
                << run.errors;
            EXPECT_EQ(run.errors.find("Usage:"), std::string::npos) << "the whole help again";
        }
    }
    EXPECT_EQ(ReadSmf((Folder() / "gnu-2.mid").string()).error, "") << "--songs=2";
}

// A DLS font (ours: one sine instrument) sounds as loud through the driver as through FluidSynth's
// own file renderer with the same font and gain, when the driver plays the font as it is. Energy
// over the whole file is compared, so the silence either renderer puts before or after the music
// does not count.
TEST(KadenzoRender, ADlsFontSoundsAsInFluidSynthsOwnRender) {
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "fluidsynth is not installed";
    }
    const fixtures::Bytes font = fixtures::TinyDls();
    Write("sine.dls", font);
    MidiTrack track;
    track.Tempo(0, 500000).Event(0, {0xC0, 0});
    // Twelve steps of 110 + 10 ticks, half a second each. The lower key climbs from 57 to 79 with
    // a second note 7 semitones above it, up to 86, the velocity goes from 60 to 115 and the pan
    // from 0 to 110, so every value stays within the 0 to 127 of a data byte.
    for (uint8_t i = 0; i < 12; ++i) {
        const uint8_t key = static_cast<uint8_t>(57 + i * 2);
        track.NoteOn(0, 0, key, static_cast<uint8_t>(60 + i * 5))
            .NoteOn(0, 0, static_cast<uint8_t>(key + 7), 90)
            .NoteOff(110, 0, key)
            .NoteOff(0, 0, static_cast<uint8_t>(key + 7))
            .Event(10, {0xB0, 10, static_cast<uint8_t>(i * 10)}); // the pan moves
    }
    track.EndOfTrack(240);
    Write("chords.mid", MidiFile(0, 120, {track.body()}));
    const fs::path ours = Folder() / "dls-ours.wav";
    const fs::path theirs = Folder() / "dls-fluidsynth.wav";
    // Under the leak checker: libinstpatch keeps a few bytes of glib memory it never frees.
    const std::string suppressions = (Folder() / "leaks.supp").string();
    // The render inherits LSAN_OPTIONS through std::system. The variable is cleared right after
    // the run and before the status is asserted, so a failure does not leave it set for later
    // tests.
    std::ofstream(suppressions) << "leak:libglib-2.0.so\nleak:libinstpatch-1.0.so\n";
    ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
    const RenderRun run =
        Render("--set MatchLoudness=off --soundfont " + (Folder() / "sine.dls").string() + " " +
               (Folder() / "chords.mid").string() + " " + ours.string());
    ::unsetenv("LSAN_OPTIONS");
    ASSERT_EQ(run.status, 0) << run.errors;
    // The driver's gain and rate; FluidSynth's renderer is otherwise as it comes.
    const std::string command = "fluidsynth -ni -q -g 0.3 -r 44100 -F " + theirs.string() + " " +
                                (Folder() / "sine.dls").string() + " " +
                                (Folder() / "chords.mid").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Sums the squares of all samples in double. It uses EXPECT and not ASSERT because gtest's
    // ASSERT macros return without a value, which a function that returns a double cannot do.
    auto energy = [](const fs::path& path) {
        const Wave wave = ReadWave(path.string());
        EXPECT_EQ(wave.error, "") << path;
        double sum = 0;
        for (int16_t s : wave.samples) {
            sum += double(s) * s;
        }
        return sum;
    };
    const double a = energy(ours);
    const double b = energy(theirs);
    // Guards the division below. A silent render of ours needs no guard: the logarithm of 0 is
    // minus infinity, and its absolute value fails the 1 dB limit.
    ASSERT_GT(b, 0);
    // Energies are compared, so the factor is 10 and not 20. One decibel is a ratio of about 1.26.
    const double db = 10 * std::log10(a / b);
    EXPECT_LE(std::fabs(db), 1.0) << "the driver's render is " << db << " dB from FluidSynth's";
    std::printf("DLS font: the driver's render is %+.2f dB from FluidSynth's\n", db);
}

namespace {

// A note every half second for `seconds`, so that every stretch of the render should sound.
Bytes SteadySong(int seconds) {
    MidiTrack track;
    track.Tempo(0, 500000).Event(0, {0xC0, 0}); // 120 to the quarter note: 120 ticks a second
    // A step is 60 ticks of rest and 60 of sound. At 120 ticks a quarter and two quarters a second
    // that is half a second. For 90 seconds there are 180 notes, the last from tick 21480 to
    // 21540, so the track ends at 89.75 seconds.
    for (int i = 0; i < seconds * 2; ++i) {
        const uint8_t key = static_cast<uint8_t>(60 + i % 12);
        track.NoteOn(i == 0 ? 0 : 60, 0, key, 100).NoteOff(60, 0, key);
    }
    track.EndOfTrack(0);
    return MidiFile(0, 120, {track.body()});
}

// Samples of frames [from, to) of a stereo 44.1 kHz wave: the largest, and the mean square.
struct Stretch {
    int peak = 0;
    double power = 0;
};
// The factor 2 for the channels comes after the rounding to whole frames, so a stretch starts on
// the first sample of a frame: 50 seconds is sample 4,410,000. The end is clamped to the wave. A
// stretch wholly past the end gives a peak and power of 0, just as silence does, so a caller must
// check the length separately.
Stretch Measure(const Wave& wave, double fromSeconds, double toSeconds) {
    Stretch s;
    const std::size_t from = static_cast<std::size_t>(fromSeconds * 44100) * 2;
    const std::size_t to =
        std::min(wave.samples.size(), static_cast<std::size_t>(toSeconds * 44100) * 2);
    for (std::size_t i = from; i < to; ++i) {
        s.peak = std::max(s.peak, std::abs(int(wave.samples[i])));
        s.power += double(wave.samples[i]) * wave.samples[i];
    }
    s.power /= double(std::max<std::size_t>(to - from, 1));
    return s;
}

// HH:MM of the time of day `minutes` from now, as QuietHours reads it.
std::string TimeOfDayIn(int minutes) {
    // The minutes may be negative. Only the time of day is kept, so a result past midnight wraps:
    // 60 minutes after 23:30 is 00:30.
    const std::time_t at = std::time(nullptr) + minutes * 60;
    std::tm local{};
    localtime_r(&at, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

} // namespace

// MusicMinutes=1: full until a minute, faded out over ten seconds, and from 70 s on digital
// silence for as long as the run goes on.
TEST(KadenzoRender, TheTimeLimitFadesTheMusicToSilenceAndTheRunGoesOn) {
    const std::string soundFont = TestSoundFont();
    if (soundFont.empty()) {
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    Write("STEADY.MID", SteadySong(90));
    const fs::path output = Folder() / "limited.wav";
    const RenderRun run = Render("--set MusicMinutes=1 --soundfont " + soundFont + " " +
                                 (Folder() / "STEADY.MID").string() + " " + output.string());
    ASSERT_EQ(run.status, 0) << run.errors;
    const Wave wave = ReadWave(output.string());
    ASSERT_EQ(wave.error, "");
    // This also gives the silence check below its worth, since Measure reports 0 for a stretch the
    // wave does not have.
    EXPECT_GE(wave.Frames(), std::size_t{89} * 44100) << "the song played on to its end";
    const Stretch before = Measure(wave, 50, 60);
    const Stretch fading = Measure(wave, 66, 69);
    const Stretch after = Measure(wave, 70, 90);
    EXPECT_GT(before.peak, 1000) << "music before the limit";
    // A quarter of the power is about 6 dB less. The stretch from 66 to 69 seconds lies inside the
    // ten-second fade, so it must be clearly quieter and yet not silent.
    EXPECT_LT(fading.power, before.power / 4) << "fading";
    EXPECT_GT(fading.peak, 0) << "still fading, not cut";
    EXPECT_EQ(after.peak, 0) << "digital silence from 70 s on";
    std::printf("MusicMinutes=1: peak %d before 60 s, %d from 66 to 69 s, %d from 70 s on\n",
                before.peak, fading.peak, after.peak);
}

// Quiet hours around now cut the level by their amount, or to nothing.
TEST(KadenzoRender, QuietHoursCutTheLevelByTheirAmount) {
    const std::string soundFont = TestSoundFont();
    if (soundFont.empty()) {
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    Write("SHORT.MID", SteadySong(8));
    // An hour on either side of now keeps the clock inside the quiet hours however long the three
    // renders take. At 12:00 this reads 11:00-13:00.
    const std::string hours = TimeOfDayIn(-60) + "-" + TimeOfDayIn(60);
    std::map<std::string, Stretch> heard;
    // The render with quiet hours off is the reference for the other two. The values contain
    // spaces, which is why the setting is in double quotes for the shell.
    for (const std::string& quiet : {std::string("off"), hours + " -20", hours + " silent"}) {
        const fs::path output = Folder() / "quiet.wav";
        const RenderRun run =
            Render("--set \"QuietHours=" + quiet + "\" --soundfont " + soundFont + " " +
                   (Folder() / "SHORT.MID").string() + " " + output.string());
        ASSERT_EQ(run.status, 0) << quiet << ": " << run.errors;
        const Wave wave = ReadWave(output.string());
        ASSERT_EQ(wave.error, "") << quiet;
        heard[quiet] = Measure(wave, 2, 7); // past the first second's glide
    }
    ASSERT_GT(heard["off"].power, 0);
    // The power is a mean of squares, so -20 dB means a hundredth of it. The tolerance of 0.5 dB
    // admits ratios from about 0.0089 to 0.0112.
    const double cut = 10 * std::log10(heard[hours + " -20"].power / heard["off"].power);
    EXPECT_NEAR(cut, -20.0, 0.5) << hours;
    EXPECT_EQ(heard[hours + " silent"].peak, 0) << hours;
    std::printf("QuietHours=%s -20: the level %.2f dB from the one outside them\n", hours.c_str(),
                cut);
}
