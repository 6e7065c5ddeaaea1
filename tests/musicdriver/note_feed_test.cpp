// The note feed's ring, table, clock and song: what a reader finds whether it keeps up, joins
// late, stalls or meets a block of another version, and that the writer never waits for it.
#include "note_feed_writer.h"

#include "k3/note_feed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

namespace {

using note_feed::Event;
using note_feed::EventKind;

constexpr uint32_t Rate = 44100;

// Both lists grow over the life of a test and are not cleared between polls, so the counts checked
// later include what earlier polls delivered.
struct Seen {
    std::vector<note_feed::TableReading> tables;
    std::vector<Event> events;
};

bool Poll(note_feed::Reader& reader, Seen& seen) {
    return reader.Poll([&](const note_feed::TableReading& t) { seen.tables.push_back(t); },
                       [&](const Event& e) { seen.events.push_back(e); });
}

class NoteFeedTest : public ::testing::Test {
  protected:
    // The block comes before the writer because members are built in order of declaration and the
    // writer is constructed on *block.
    std::unique_ptr<note_feed::Block> block = std::make_unique<note_feed::Block>();
    k3::NoteFeedWriter writer{*block, Rate};
};

TEST_F(NoteFeedTest, AReaderThatKeepsUpSeesEveryEventInOrderWithItsFrame) {
    ASSERT_EQ(note_feed::Check(block.get(), sizeof *block), note_feed::Fit::Ok);
    note_feed::Reader reader(*block);
    Seen seen;
    ASSERT_TRUE(Poll(reader, seen));
    ASSERT_EQ(seen.tables.size(), 1u); // it starts from the table, empty here
    writer.Message(100, 0x90, 60, 100);
    writer.Message(200, 0xC1, 48, 0x7F); // a program change has one data byte
    writer.Message(300, 0x80, 60, 0);
    ASSERT_TRUE(Poll(reader, seen));
    ASSERT_EQ(seen.events.size(), 3u);
    EXPECT_EQ(seen.events[0].frame, 100u);
    EXPECT_EQ(seen.events[0].status, 0x90);
    EXPECT_EQ(seen.events[0].data1, 60);
    EXPECT_EQ(seen.events[0].data2, 100);
    // The writer was given 0x7F here; the unused second byte is stored as 0.
    EXPECT_EQ(seen.events[1].data2, 0);
    EXPECT_EQ(seen.events[2].frame, 300u);
    // No second table: a reader that is not overtaken gets one at its start and then events alone.
    EXPECT_EQ(seen.tables.size(), 1u);
    EXPECT_EQ(reader.Overtaken(), 0u);
}

TEST_F(NoteFeedTest, AReaderThatJoinsLateSeesTheNotesStillSounding) {
    writer.Message(10, 0xC0, 19, 0);  // church organ on channel 1
    writer.Message(20, 0x90, 60, 90); // held
    writer.Message(30, 0x90, 64, 80); // ended by a note-off
    writer.Message(40, 0x80, 64, 0);
    writer.Message(50, 0x99, 36, 110); // a drum, ended by a note-on of velocity 0
    writer.Message(60, 0x99, 36, 0);
    writer.Message(70, 0x92, 40, 70); // ended by all notes off
    writer.Message(80, 0xB2, 123, 0);
    note_feed::Reader late(*block);
    Seen seen;
    ASSERT_TRUE(Poll(late, seen));
    ASSERT_EQ(seen.tables.size(), 1u);
    const note_feed::TableReading& t = seen.tables[0];
    // The table says how many events it already covers. The reader goes on from there, so these 8
    // are not delivered again and the note-off on frame 90 is the first event it sees.
    EXPECT_EQ(t.written, 8u);
    EXPECT_EQ(t.program[0], 19);
    EXPECT_EQ(t.velocity[0][60], 90);
    EXPECT_EQ(t.onFrame[0][60], 20u);
    EXPECT_EQ(t.velocity[0][64], 0);
    EXPECT_EQ(t.velocity[9][36], 0);
    EXPECT_EQ(t.velocity[2][40], 0);
    EXPECT_TRUE(seen.events.empty()) << "what came before the table is in the table";
    writer.Message(90, 0x80, 60, 0);
    ASSERT_TRUE(Poll(late, seen));
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].frame, 90u);
}

TEST_F(NoteFeedTest, AStuckReaderIsOvertakenAndStartsAgainFromTheTableWithoutHoldingTheWriter) {
    note_feed::Reader stuck(*block);
    Seen seen;
    ASSERT_TRUE(Poll(stuck, seen));
    writer.Message(1, 0x90, 72, 64); // sounds through everything below
    // Three rings' worth while the reader does nothing: the writer goes on regardless.
    for (uint64_t i = 0; i < 3 * note_feed::SlotCount; ++i) {
        // An even i starts the note on channel 2 and an odd one ends it. The check for velocity 0
        // below needs the run to end on an odd i, hence an even SlotCount.
        writer.Message(2 + i, (i % 2) == 0 ? 0x91 : 0x81, 50, 60);
    }
    writer.Message(1'000'000, 0x93, 55, 99);
    ASSERT_TRUE(Poll(stuck, seen));
    // Being overtaken counts once per restart, not once per lost event, though more than two
    // rings' worth are gone.
    EXPECT_EQ(stuck.Overtaken(), 1u);
    ASSERT_EQ(seen.tables.size(), 2u);
    const note_feed::TableReading& t = seen.tables.back();
    EXPECT_EQ(t.velocity[0][72], 64) << "a note that still sounds is not lost with the events";
    EXPECT_EQ(t.velocity[1][50], 0);
    EXPECT_EQ(t.velocity[3][55], 99);
    EXPECT_TRUE(seen.events.empty());
    writer.Message(1'000'001, 0x83, 55, 0);
    ASSERT_TRUE(Poll(stuck, seen));
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].frame, 1'000'001u);
}

// A writer that overtakes the reader again each time it hands an event on (here the reader's own
// callbacks write: two events after each table, a ring's worth after each event) neither holds the
// reader in one call nor grows its stack: the call gives up after a few starts from the table, and
// the next goes on.
TEST_F(NoteFeedTest, AWriterThatOvertakesTheReaderAgainAndAgainNeitherHoldsItNorGrowsItsStack) {
    note_feed::Reader reader(*block);
    writer.Message(1, 0x90, 60, 100);
    uint64_t frame = 2;
    int events = 0;
    auto overtake = [&](const Event&) {
        ++events;
        for (uint32_t i = 0; i <= note_feed::SlotCount; ++i) {
            writer.Message(frame++, 0x91, 50, 60);
        }
    };
    auto table = [&](const note_feed::TableReading&) {
        writer.Message(frame++, 0x92, 40, 50);
        writer.Message(frame++, 0x82, 40, 0);
    };
    EXPECT_FALSE(reader.Poll(table, overtake));
    const uint64_t once = reader.Overtaken();
    EXPECT_GE(once, 1u);
    EXPECT_LE(once, 8u);
    EXPECT_FALSE(reader.Poll(table, overtake));
    EXPECT_LE(reader.Overtaken(), 2 * once);
    // Once the writer calms down the reader takes the table and is placed again.
    EXPECT_TRUE(reader.Poll([](const note_feed::TableReading&) {}, [](const Event&) {}));
    EXPECT_GT(events, 0);
}

// Writer and reader on two threads, the reader stalling now and then: everything it takes is
// whole (each event's frame is written into its data bytes too) and in order.
TEST_F(NoteFeedTest, EventsTakenWhileTheWriterRunsAreWholeAndInOrder) {
    constexpr uint64_t Count = 1'000'000;
    std::atomic<bool> done{false};
    std::thread writing([&] {
        for (uint64_t i = 1; i <= Count; ++i) {
            // The frame number is folded into all three bytes, so bytes taken from two different
            // events are likely to disagree: frame 130 gives status 0x92, data1 2 and data2 4.
            // Adding 1 keeps the velocity from being 0, which would turn a note-on into a
            // note-off.
            writer.Message(i, 0x90 | static_cast<uint8_t>(i % 16), static_cast<uint8_t>(i % 128),
                           static_cast<uint8_t>(1 + i % 127));
        }
        done.store(true);
    });
    note_feed::Reader reader(*block);
    uint64_t last = 0; // event n is heard on frame n
    bool whole = true, ordered = true;
    // A table may skip ahead but must not go back. As event n carries frame n, the count of events
    // written is also the frame of the last one the table covers, and the next event must be one
    // more.
    auto table = [&](const note_feed::TableReading& t) {
        ordered = ordered && t.written >= last;
        last = t.written;
    };
    auto event = [&](const Event& e) {
        whole = whole && e.status == (0x90 | e.frame % 16) && e.data1 == e.frame % 128 &&
                e.data2 == 1 + e.frame % 127;
        ordered = ordered && e.frame == last + 1;
        last = e.frame;
    };
    for (int round = 0; !done.load(); ++round) {
        reader.Poll(table, event);
        // Round 0 and every fiftieth round after it sleep for 2 ms, so the writer can run ahead
        // and overtake the reader; the order check must hold across such restarts too.
        if (round % 50 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a slow frame
        }
    }
    writing.join();
    // Needed after the join: events written between the last poll in the loop and the end of the
    // writer would be left unread, and last would stop short of Count.
    reader.Poll(table, event);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, Count);
}

TEST_F(NoteFeedTest, ASongChangeCutsWhatSoundsAndNamesTheNextSong) {
    note_feed::Reader reader(*block);
    Seen seen;
    ASSERT_TRUE(Poll(reader, seen));
    writer.BeginSong({1000, "First", 1, 3, 120, 4, 24, 441000});
    writer.Message(1000, 0xC0, 40, 0);
    writer.Message(1100, 0x90, 60, 100);
    writer.Tempo(2000, 90);
    writer.Meter(2000, 3, 24);
    note_feed::SongReading song;
    ASSERT_TRUE(reader.Song(song));
    EXPECT_EQ(song.serial, 1u);
    EXPECT_EQ(song.state, note_feed::SongState::Playing);
    EXPECT_EQ(song.name, "First");
    EXPECT_EQ(song.place, 1u);
    EXPECT_EQ(song.count, 3u);
    EXPECT_EQ(song.bpm, 90u);
    EXPECT_EQ(song.beatsPerBar, 3u);
    EXPECT_EQ(song.tempoFrame, 2000u);
    EXPECT_EQ(song.lengthFrames, 441000u);

    writer.EndSong(5000);
    ASSERT_TRUE(reader.Song(song));
    EXPECT_EQ(song.state, note_feed::SongState::Ended);
    EXPECT_EQ(song.endFrame, 5000u);

    writer.Cut(5000);
    writer.BeginSong({6000, std::string(300, 'x'), 2, 3, 100, 4, 24});
    ASSERT_TRUE(reader.Song(song));
    EXPECT_EQ(song.serial, 2u);
    EXPECT_EQ(song.state, note_feed::SongState::Playing);
    EXPECT_EQ(song.startFrame, 6000u);
    EXPECT_EQ(song.endFrame, 0u);
    EXPECT_EQ(song.name.size(), note_feed::NameSize - 1) << "a long name is cut to fit";
    EXPECT_EQ(song.bpm, 100u);
    EXPECT_EQ(song.lengthFrames, 0u) << "a song of unknown length says so";

    ASSERT_TRUE(Poll(reader, seen));
    ASSERT_EQ(seen.events.size(), 3u);
    EXPECT_EQ(seen.events[2].kind, EventKind::Cut);
    note_feed::Reader late(*block);
    Seen lateSeen;
    ASSERT_TRUE(Poll(late, lateSeen));
    EXPECT_EQ(lateSeen.tables[0].velocity[0][60], 0) << "nothing of the last song sounds on";
    EXPECT_EQ(lateSeen.tables[0].program[0], 0);
}

TEST_F(NoteFeedTest, TheClockTurnsFramesIntoTheMomentTheyAreHeard) {
    note_feed::Reader reader(*block);
    EXPECT_FALSE(reader.Clock().Known());
    writer.Clock(44100, 5'000'000'000);
    const note_feed::ClockReading clock = reader.Clock();
    ASSERT_TRUE(clock.Known());
    EXPECT_EQ(clock.HeardNanos(44100 + 441), 5'010'000'000);
    EXPECT_EQ(clock.HeardNanos(44100 - 4410), 4'900'000'000);
    EXPECT_EQ(clock.FrameAt(6'000'000'000), 88200u);

    // A visual offset tells every moment that much later, so the picture waits for a sound
    // system that delays more than it reports.
    writer.SetVisualOffset(200'000'000);
    writer.Clock(44100, 5'000'000'000);
    EXPECT_EQ(reader.Clock().HeardNanos(44100 + 441), 5'210'000'000);
}

TEST(NoteFeedCheck, AReaderRefusesABlockOfAnotherVersionOrNoFeedAtAll) {
    auto block = std::make_unique<note_feed::Block>();
    k3::NoteFeedWriter writer(*block, Rate);
    EXPECT_EQ(note_feed::Check(block.get(), sizeof *block), note_feed::Fit::Ok);
    EXPECT_EQ(note_feed::Check(block.get(), sizeof *block - 1), note_feed::Fit::TooSmall);
    EXPECT_EQ(note_feed::Check(block.get(), 4), note_feed::Fit::TooSmall);
    block->version = note_feed::Version + 1;
    EXPECT_EQ(note_feed::Check(block.get(), sizeof *block), note_feed::Fit::OtherVersion);
    EXPECT_EQ(note_feed::Check(block.get(), 64), note_feed::Fit::OtherVersion)
        << "a smaller block of another version is named as such";
    block->version = note_feed::Version;
    block->size = sizeof *block + 8; // same number, other layout
    EXPECT_EQ(note_feed::Check(block.get(), sizeof *block), note_feed::Fit::OtherVersion);
    // The size field is still wrong here, so this shows that the magic is judged before the
    // layout.
    block->magic.store(0);
    EXPECT_EQ(note_feed::Check(block.get(), sizeof *block), note_feed::Fit::NotAFeed);
}

TEST(SharedNoteFeed, TheBlockIsTheOwnersAloneAndGoesWithTheWriter) {
    const std::string name = "/kadenzo-notes-test." + std::to_string(::getpid());
    {
        const mode_t before = ::umask(0); // what the umask allows must not widen it
        auto feed = k3::SharedNoteFeed::CreateNamed(name, Rate);
        ::umask(before);
        ASSERT_NE(feed, nullptr);
        struct stat info {};
        ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A reader needs no more than read access: the block is opened and mapped read-only, and
        // the mapping outlives the descriptor that is closed after it.
        const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        void* memory = ::mmap(nullptr, sizeof(note_feed::Block), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(memory, MAP_FAILED);
        EXPECT_EQ(note_feed::Check(memory, sizeof(note_feed::Block)), note_feed::Fit::Ok);
        // Written before the reader exists, so the note is found in the reader's first table, not
        // among its events.
        feed->Writer().Message(7, 0x90, 61, 33);
        note_feed::Reader reader(*static_cast<const note_feed::Block*>(memory));
        Seen seen;
        ASSERT_TRUE(Poll(reader, seen));
        EXPECT_EQ(seen.tables[0].velocity[0][61], 33);
        ::munmap(memory, sizeof(note_feed::Block));
    }
    EXPECT_LT(::shm_open(name.c_str(), O_RDONLY, 0), 0) << "the name is removed with the writer";
}

TEST(SharedNoteFeed, BlocksOfEndedProcessesAreRemovedAndLiveOnesKept) {
    // A pid no process has: past the largest the kernel hands out.
    const std::string dead = std::string(note_feed::NamePrefix) + "4194305";
    const std::string deadRandom = dead + ".0123456789abcdef0123456789abcdef";
    const std::string live = std::string(note_feed::NamePrefix) + std::to_string(::getppid());
    for (const std::string& name : {dead, deadRandom, live}) {
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    k3::SharedNoteFeed::RemoveStale();
    EXPECT_LT(::shm_open(dead.c_str(), O_RDONLY, 0), 0);
    EXPECT_LT(::shm_open(deadRandom.c_str(), O_RDONLY, 0), 0);
    const int fd = ::shm_open(live.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    ::close(fd);
    ::shm_unlink(live.c_str());
}

// The name carries 128 random bits beside the pid, so no other user can make it first and deny
// the feed; a block already at the name a pid alone would give takes nothing from it.
TEST(SharedNoteFeed, TheNameCannotBeGuessedOrTakenInAdvance) {
    const std::string guessable = std::string(note_feed::NamePrefix) + std::to_string(::getpid());
    const int planted = ::shm_open(guessable.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(planted, 0);
    ::close(planted);
    auto first = k3::SharedNoteFeed::Create(Rate, "");
    auto second = k3::SharedNoteFeed::Create(Rate, "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::regex shape(std::string(note_feed::NamePrefix) + std::to_string(::getpid()) +
                           "\\.[0-9a-f]{32}");
    EXPECT_TRUE(std::regex_match(first->Name(), shape)) << first->Name();
    EXPECT_NE(first->Name(), second->Name());
    struct stat info {};
    EXPECT_EQ(::stat(("/dev/shm" + guessable).c_str(), &info), 0) << "what was planted stays";
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ::shm_unlink(guessable.c_str());
}

} // namespace
