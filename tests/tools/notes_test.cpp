// Kadenzo Notes without a display: what it makes of the feed, and the picture it draws of it.
#include "feed_source.h"
#include "note_roll.h"
#include "roll_picture.h"

#include "k3/note_feed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using notes::NanosPerSecond;

constexpr int64_t Second = NanosPerSecond;
constexpr int Width = 800, Height = 600;

// Builds a MIDI channel message; kind keeps its default. The low four bits of status are the
// channel counted from 0, so 0x91 is a note-on for channel 2 and 0x99 one for channel 10, the
// drums.
note_feed::Event Message(uint8_t status, uint8_t data1, uint8_t data2) {
    note_feed::Event e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return e;
}

// The share of the screen the picture's boxes cover (overlaps counted twice: a bound).
double Covered(const notes::Picture& p) {
    double area = 0;
    for (const notes::Box& b : p.boxes) {
        // Red, green and blue must add up to more than 180, so a box of 60, 60, 60 is taken as
        // background and counts nothing.
        const bool lit = b.colour.red + b.colour.green + b.colour.blue > 3 * 60;
        area += lit ? static_cast<double>(b.w) * b.h : 0;
    }
    return area / (Width * Height);
}

TEST(NoteRoll, NotesSoundFromTheMomentHeardUntilTheirEndAndACutEndsThemAll) {
    notes::NoteRoll roll;
    roll.Apply(Message(0xC0, 41, 0), 1 * Second); // viola: strings
    roll.Apply(Message(0x90, 60, 100), 2 * Second);
    roll.Apply(Message(0x90, 64, 50), 2 * Second);
    roll.Apply(Message(0x80, 60, 0), 3 * Second);
    roll.Apply(Message(0x90, 64, 0), 4 * Second); // velocity 0 ends it
    // Channel 2's note gets no note-off, so its end at 5 s can come from the cut alone, which
    // therefore reaches across channels.
    roll.Apply(Message(0x91, 67, 80), 4 * Second);
    note_feed::Event cut;
    cut.kind = note_feed::EventKind::Cut;
    roll.Apply(cut, 5 * Second);
    ASSERT_EQ(roll.Notes().size(), 3u);
    EXPECT_EQ(roll.Notes()[0].program, 41);
    EXPECT_EQ(roll.Notes()[0].on, 2 * Second);
    EXPECT_EQ(roll.Notes()[0].off, 3 * Second);
    EXPECT_EQ(roll.Notes()[1].off, 4 * Second);
    EXPECT_EQ(roll.Notes()[2].off, 5 * Second);
    EXPECT_EQ(roll.Program(0), 0) << "a cut starts the next song from the defaults";
    // The last note ended at 5 s, so this moment is one nanosecond beyond the history for it and
    // further beyond for the other two.
    roll.Forget(5 * Second + notes::NoteRoll::HistoryNanos + 1);
    EXPECT_TRUE(roll.Notes().empty());
}

TEST(RollPicture, ANoteShowsOnlyOnceHeardAndSilenceShowsNothing) {
    notes::NoteRoll roll;
    EXPECT_TRUE(notes::PaintRoll(roll, Width, Height, 10 * Second).boxes.empty());
    roll.Apply(Message(0x90, 60, 127), 10 * Second);
    EXPECT_TRUE(notes::PaintRoll(roll, Width, Height, 10 * Second - 1).boxes.empty())
        << "nothing is drawn before it is heard";
    const notes::Picture now = notes::PaintRoll(roll, Width, Height, 10 * Second);
    ASSERT_FALSE(now.boxes.empty());
    // Taking the last box as the note relies on notes being painted after any lanes or backing.
    const notes::Box& note = now.boxes.back();
    EXPECT_GE(note.x + note.w, Width - Width / 16) << "it appears at the present, the right";
    const notes::Picture later = notes::PaintRoll(roll, Width, Height, 12 * Second);
    EXPECT_GT(later.boxes.back().w, note.w * 10) << "it grows while it sounds";
}

TEST(RollPicture, EachChannelHasALaneColouredByItsFamilyAndTheDrumsLieApartBelow) {
    notes::NoteRoll roll;
    roll.Apply(Message(0xC0, 0, 0), 0);  // piano
    roll.Apply(Message(0xC1, 33, 0), 0); // bass
    roll.Apply(Message(0x90, 60, 127), Second);
    roll.Apply(Message(0x91, 40, 127), Second);
    roll.Apply(Message(0x99, 36, 127), Second);
    const notes::Picture p = notes::PaintRoll(roll, Width, Height, 2 * Second);
    std::vector<notes::Box> notesDrawn;
    for (const notes::Box& b : p.boxes) {
        // The same brightness limit as in Covered keeps the dark backing out, leaving one box per
        // note in the order channel 1, channel 2, drums that the indexes below rely on.
        if (b.colour.red + b.colour.green + b.colour.blue > 3 * 60) {
            notesDrawn.push_back(b);
        }
    }
    ASSERT_EQ(notesDrawn.size(), 3u);
    const notes::Rgb piano = notes::FamilyColour(0), bass = notes::FamilyColour(33);
    EXPECT_EQ(notesDrawn[0].colour.blue, piano.blue);
    EXPECT_EQ(notesDrawn[1].colour.blue, bass.blue);
    EXPECT_LT(notesDrawn[0].y, notesDrawn[1].y) << "channel 1's lane above channel 2's";
    EXPECT_GT(notesDrawn[2].y, Height * 4 / 5 - 1) << "the drums in the bottom fifth";
    // General MIDI puts eight programs in each family: 33 falls in 32 to 39, and 127 in the last,
    // 120 to 127.
    EXPECT_STREQ(notes::FamilyName(33), "Bass");
    EXPECT_STREQ(notes::FamilyName(127), "Sound effects");
}

TEST(RollPicture, TheTitleShowsAtTheSongsStartAndTheWholeFadesAtItsEnd) {
    notes::NoteRoll roll;
    note_feed::ClockReading clock;
    // Frame 0 is heard at 100 s and a frame lasts a millisecond, so startFrame 1000 is heard at
    // 101 s, and the note below starts with the song.
    clock.frame = 0;
    clock.heardNanos = 100 * Second;
    clock.sampleRate = 1000; // a frame a millisecond
    note_feed::SongReading song;
    song.serial = 1;
    song.state = note_feed::SongState::Playing;
    song.startFrame = 1000;
    song.name = "Harbour Lights";
    song.place = 2;
    song.count = 3;
    roll.SetSong(song, clock);
    roll.Apply(Message(0x90, 60, 127), 101 * Second);
    auto has = [](const notes::Picture& p, const std::string& text) {
        for (const notes::Label& l : p.labels) {
            if (l.text == text) {
                return true;
            }
        }
        return false;
    };
    // One second into the song the title is up; five seconds in, at 106 s, it has gone.
    const notes::Picture start = notes::PaintRoll(roll, Width, Height, 102 * Second);
    EXPECT_TRUE(has(start, "Harbour Lights"));
    EXPECT_TRUE(has(start, "2 of 3"));
    EXPECT_FALSE(has(notes::PaintRoll(roll, Width, Height, 106 * Second), "Harbour Lights"));

    song.state = note_feed::SongState::Ended;
    song.endFrame = 8000; // heard at 108 s
    // Serial 1 is kept, so this tells the roll that the same song has ended rather than that
    // another began.
    roll.SetSong(song, clock);
    // The three pictures stand one second before the end, one second after it and two seconds
    // after it: lit, partly faded, black.
    const double playing = Covered(notes::PaintRoll(roll, Width, Height, 107 * Second));
    const notes::Picture fading = notes::PaintRoll(roll, Width, Height, 109 * Second);
    const notes::Picture faded = notes::PaintRoll(roll, Width, Height, 110 * Second);
    EXPECT_GT(playing, 0.0);
    ASSERT_FALSE(fading.boxes.empty());
    EXPECT_LT(fading.boxes.back().colour.red, 200);
    EXPECT_GT(fading.boxes.back().colour.red, 50);
    // Boxes may still be listed once the fade is over; they just have to be black.
    for (const notes::Box& b : faded.boxes) {
        EXPECT_EQ(b.colour.red + b.colour.green + b.colour.blue, 0);
    }
}

TEST(RollPicture, AReaderThatJoinsLateDrawsTheNotesStillSounding) {
    // One note is held in the table: channel 1, key 62, sounding since frame 500. The clock puts
    // frame 1000 at 50 s, so the note began 500 frames, or half a second, earlier, at 49.5 s. The
    // off time of 0 marks a note still sounding.
    note_feed::TableReading table;
    table.program[0] = 48;
    table.velocity[0][62] = 90;
    table.onFrame[0][62] = 500;
    note_feed::ClockReading clock;
    clock.frame = 1000;
    clock.heardNanos = 50 * Second;
    clock.sampleRate = 1000;
    notes::NoteRoll roll;
    roll.Join(table, clock);
    ASSERT_EQ(roll.Notes().size(), 1u);
    EXPECT_EQ(roll.Notes()[0].on, 49 * Second + Second / 2);
    EXPECT_EQ(roll.Notes()[0].program, 48);
    EXPECT_EQ(roll.Notes()[0].off, 0);
}

TEST(FeedSource, WithoutAFeedOrWithAnotherVersionItSaysWhyAndReadsNothing) {
    ::unsetenv(note_feed::EnvironmentName);
    notes::FeedSource none = notes::FeedSource::FromEnvironment();
    EXPECT_EQ(none.Reader(), nullptr);
    EXPECT_NE(none.Problem().find("started alone"), std::string::npos) << none.Problem();

    // The process id keeps test runs side by side apart, and O_EXCL makes the open fail instead of
    // taking over a block that exists.
    const std::string name =
        std::string(note_feed::NamePrefix) + "tools-test-" + std::to_string(::getpid());
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // A new shared memory object has no length; growing it also fills it with zeros, which the
    // strncpy below counts on for its terminator.
    ASSERT_EQ(::ftruncate(fd, sizeof(note_feed::Block)), 0);
    void* memory =
        ::mmap(nullptr, sizeof(note_feed::Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(memory, MAP_FAILED);
    auto* block = static_cast<note_feed::Block*>(memory);
    // Size and magic are right, so the version is the one thing left to object to. Magic goes in
    // last, once the fields it vouches for are set.
    block->version = note_feed::Version + 1;
    block->size = sizeof(note_feed::Block);
    block->magic.store(note_feed::Magic);
    ::setenv(note_feed::EnvironmentName, name.c_str(), 1);
    notes::FeedSource other = notes::FeedSource::FromEnvironment();
    EXPECT_EQ(other.Reader(), nullptr);
    EXPECT_NE(other.Problem().find("another version"), std::string::npos) << other.Problem();

    // The block is shared, so changing it in place is seen by the next open of the same name.
    block->version = note_feed::Version;
    notes::FeedSource fit = notes::FeedSource::Open(name);
    EXPECT_NE(fit.Reader(), nullptr) << fit.Problem();

    // Without the name, a companion of a copy of the saver that does not play finds the feed of
    // the copy on its own Windows root, and no other.
    ::unsetenv(note_feed::EnvironmentName);
    const std::string root = "/tmp/kadenzo-notes-tools-test-root." + std::to_string(::getpid());
    std::strncpy(block->root, root.c_str(), note_feed::RootSize - 1);
    EXPECT_NE(notes::FeedSource::ForRoot(root).Reader(), nullptr);
    EXPECT_EQ(notes::FeedSource::ForRoot(root + "-other").Reader(), nullptr);

    notes::FeedSource gone = notes::FeedSource::Open(name + ".gone");
    EXPECT_EQ(gone.Reader(), nullptr);
    EXPECT_FALSE(gone.Problem().empty());
    ::unsetenv(note_feed::EnvironmentName);
    ::munmap(memory, sizeof(note_feed::Block));
    ::shm_unlink(name.c_str());
}

} // namespace
