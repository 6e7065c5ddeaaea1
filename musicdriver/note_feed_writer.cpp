/*
 * Tells companion programs, through a block of shared memory, which notes sound, when they are
 * heard and which song plays. A message or a cut becomes an event that goes into a ring of slots
 * and into a table of what sounds now, in one locked step. The clock and the song have locks of
 * their own, so the thread that plays and the program's thread do not contend. The second half
 * makes the block: it clears away what dead processes left, creates and maps memory under a random
 * name, and has a writer lay out the header before the feed is handed over.
 */
#include "note_feed_writer.h"
#include "log/problem_log.h"

#include "k3/midi.h"
#include "sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace k3 {

using note_feed::Event;
using note_feed::EventKind;
using note_feed::WriteLocked;

namespace {
constexpr auto Relaxed = std::memory_order_relaxed;
} // namespace

NoteFeedWriter::NoteFeedWriter(note_feed::Block& block, uint32_t sampleRate,
                               const std::string& root)
    : block_(block) {
    // A root too long to fit is left out rather than cut, since a cut one would name another.
    const std::size_t length = root.size() < note_feed::RootSize ? root.size() : 0;
    // The strict comparison keeps length at RootSize - 1 at the most, which leaves an index for
    // the terminator. A root that does not fit gives length 0, so nothing is copied and the string
    // is empty.
    std::memcpy(block_.root, root.data(), length);
    block_.root[length] = '\0';
    block_.version = note_feed::Version;
    block_.size = sizeof(note_feed::Block);
    block_.sampleRate = sampleRate;
    // Stored last and with release order: a reader that loads the magic with acquire and finds it
    // also sees the fields above. A header field added later has to be written before this line.
    block_.magic.store(note_feed::Magic, std::memory_order_release);
}

void NoteFeedWriter::Message(uint64_t frame, const MidiMessage& message) {
    Message(frame, message.status, message.data1, message.data2);
}

void NoteFeedWriter::Message(uint64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    Event e;
    e.frame = frame;
    e.kind = EventKind::Message;
    e.status = status;
    e.data1 = data1;
    // A message with a single data byte gets 0 here whatever the caller passed, so no stray second
    // byte reaches the feed.
    e.data2 = midi::DataBytes(status) == 2 ? data2 : 0;
    Publish(e);
}

// Takes the same path as a message, so a cut has its own place in the order of events between the
// notes before and after it.
void NoteFeedWriter::Cut(uint64_t frame) {
    Event e;
    e.frame = frame;
    e.kind = EventKind::Cut;
    Publish(e);
}

// The slot is emptied before it is filled and stamped after, so a reader never takes half of
// one event for another; the table and the count move together under their lock.
void NoteFeedWriter::Publish(const Event& event) {
    note_feed::TablePart& table = block_.table;
    WriteLocked(table.lock, [&] {
        Apply(event);
        // written_ counts on without wrapping and the remainder picks the slot. With a SlotCount
        // of 8, for example, event number 10 would go to slot 2, over event 2, and be stamped 11.
        note_feed::Slot& slot = block_.slots[written_ % note_feed::SlotCount];
        slot.stamp.store(0, Relaxed);
        // Keeps the zero stamp ahead of the two relaxed stores below. Without it a reader could
        // see the new frame under the old stamp and take the slot for whole.
        std::atomic_thread_fence(std::memory_order_release);
        slot.frame.store(event.frame, Relaxed);
        slot.word.store(note_feed::Encode(event), Relaxed);
        // The stamp is the event's number plus one, so the first event gets 1 and 0 stays free for
        // a slot that is empty or being filled.
        slot.stamp.store(written_ + 1, std::memory_order_release);
        ++written_;
        table.written.store(written_, std::memory_order_release);
    });
}

// Runs only from Publish, inside the table's lock, which is why its own stores can be relaxed. A
// velocity of 0 means the key is up; onFrame is not cleared then, so it counts only beside a
// velocity above 0.
void NoteFeedWriter::Apply(const Event& event) {
    note_feed::TablePart& table = block_.table;
    if (event.kind == EventKind::Cut) {
        for (int c = 0; c < note_feed::Channels; ++c) {
            table.program[c].store(0, Relaxed); // the next song's synth starts from its defaults
            for (int k = 0; k < note_feed::Keys; ++k) {
                table.velocity[c][k].store(0, Relaxed);
            }
        }
        // A cut has no status byte to decode, so it must not reach the switch.
        return;
    }
    const int channel = midi::Channel(event.status);
    switch (midi::Kind(event.status)) {
    case midi::NoteOn:
        if (event.data2 != 0) {
            // The mask turns a stray byte with its top bit set into a key from 0 to 127: 0xBC
            // becomes 60 instead of the index 188.
            table.velocity[channel][event.data1 & 0x7F].store(event.data2, Relaxed);
            table.onFrame[channel][event.data1 & 0x7F].store(event.frame, Relaxed);
            break;
        }
        [[fallthrough]]; // velocity 0 ends the note
    case midi::NoteOff:
        table.velocity[channel][event.data1 & 0x7F].store(0, Relaxed);
        break;
    case midi::ProgramChange:
        table.program[channel].store(event.data1 & 0x7F, Relaxed);
        break;
    case midi::ControlChange:
        // Both controllers lift the keys of this channel alone and leave its program as it was.
        // Other controllers do not touch the table, though their events still go into the ring.
        if (event.data1 == midi::ControlAllSoundOff || event.data1 == midi::ControlAllNotesOff) {
            for (int k = 0; k < note_feed::Keys; ++k) {
                table.velocity[channel][k].store(0, Relaxed);
            }
        }
        break;
    default:
        break;
    }
}

void NoteFeedWriter::Clock(uint64_t frame, int64_t heardNanos) {
    WriteLocked(block_.clock.lock, [&] {
        block_.clock.frame.store(frame, Relaxed);
        // The offset is added here and nowhere else: a frame heard at 1,000,000,000 ns with an
        // offset of 20,000,000 is told as 1,020,000,000.
        block_.clock.heardNanos.store(heardNanos + visualOffsetNanos_, Relaxed);
    });
}

void NoteFeedWriter::BeginSong(const SongStart& start) {
    note_feed::SongPart& song = block_.song;
    WriteLocked(song.lock, [&] {
        // Raised before it is stored, so the first song is 1. A reader can tell a new song by it
        // even when the name and place repeat.
        song.serial.store(++serial_, Relaxed);
        song.state.store(static_cast<uint32_t>(note_feed::SongState::Playing), Relaxed);
        song.startFrame.store(start.frame, Relaxed);
        song.endFrame.store(0, Relaxed);
        song.place.store(start.place, Relaxed);
        song.count.store(start.count, Relaxed);
        song.bpm.store(start.bpm, Relaxed);
        song.beatsPerBar.store(start.beatsPerBar, Relaxed);
        song.clocksPerBeat.store(start.clocksPerBeat, Relaxed);
        song.tempoFrame.store(start.frame, Relaxed);
        song.lengthFrames.store(start.lengthFrames, Relaxed);
        const std::size_t length = std::min(start.name.size(), note_feed::NameSize - 1);
        // Runs over the whole array and not just the name, so a short name leaves nothing of a
        // longer one before it, and the last character is always the terminator.
        for (std::size_t i = 0; i < note_feed::NameSize; ++i) {
            song.name[i].store(i < length ? start.name[i] : '\0', Relaxed);
        }
    });
}

void NoteFeedWriter::Tempo(uint64_t frame, uint8_t bpm) {
    note_feed::SongPart& song = block_.song;
    WriteLocked(song.lock, [&] {
        // Tempo and its frame change under one lock, so a reader does not apply the new tempo from
        // the old frame.
        song.bpm.store(bpm, Relaxed);
        song.tempoFrame.store(frame, Relaxed);
    });
}

void NoteFeedWriter::Meter(uint64_t frame, uint8_t beatsPerBar, uint8_t clocksPerBeat) {
    note_feed::SongPart& song = block_.song;
    WriteLocked(song.lock, [&] {
        song.beatsPerBar.store(beatsPerBar, Relaxed);
        song.clocksPerBeat.store(clocksPerBeat, Relaxed);
        song.tempoFrame.store(frame, Relaxed);
    });
}

void NoteFeedWriter::EndSong(uint64_t frame) {
    note_feed::SongPart& song = block_.song;
    WriteLocked(song.lock, [&] {
        // Name, place and serial stay as they are, so a reader can still tell which song ended.
        song.state.store(static_cast<uint32_t>(note_feed::SongState::Ended), Relaxed);
        song.endFrame.store(frame, Relaxed);
    });
}

namespace {

// 16 bytes from the system's random source, in hex: a part of the name that no other user can
// guess, so that none can take the name first and deny the feed (shm names are one space for
// every user of the machine). Empty when the source fails.
std::string RandomPart() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // May give fewer bytes than asked for, so the loop goes on from where the last call
        // stopped.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {};
        }
        got += static_cast<std::size_t>(n);
    }
    std::string hex;
    for (unsigned char byte : bytes) {
        constexpr const char* Digits = "0123456789abcdef";
        hex += Digits[byte >> 4];
        hex += Digits[byte & 15];
    }
    return hex;
}

constexpr int NameTries = 4; // a name already taken is drawn again, a few times

} // namespace

std::unique_ptr<SharedNoteFeed> SharedNoteFeed::Create(uint32_t sampleRate,
                                                       const std::string& root) {
    RemoveStale();
    for (int i = 0; i < NameTries; ++i) {
        const std::string random = RandomPart();
        if (random.empty()) {
            kadenzo::SayProblem("K3_MULTI: no note feed for companions (no random name: %s)\n",
                                std::strerror(errno));
            return nullptr;
        }
        const std::string name = note_feed::NamePrefix + std::to_string(::getpid()) + "." + random;
        // Tries 0, 1 and 2 are quiet about a taken name; the last one reports it, as no other name
        // follows.
        if (auto feed = CreateNamed(name, sampleRate, root, i + 1 < NameTries)) {
            return feed;
        }
        // errno carries the reason out of CreateNamed, so no call that might change it belongs
        // between the two.
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

std::unique_ptr<SharedNoteFeed> SharedNoteFeed::CreateNamed(const std::string& name,
                                                            uint32_t sampleRate,
                                                            const std::string& root,
                                                            bool quietWhenTaken) {
    // O_EXCL: a block of this name made by anyone else is never taken over, nor written to.
    const int fd =
        ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST && quietWhenTaken) {
        return nullptr;
    }
    if (fd < 0) {
        kadenzo::SayProblem("K3_MULTI: no note feed for companions (%s: %s)\n", name.c_str(),
                            std::strerror(errno));
        return nullptr;
    }
    void* memory = MAP_FAILED;
    // The mode asked for is cut by the umask; owner-only is what is wanted whatever it says.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
        ::ftruncate(fd, static_cast<off_t>(sizeof(note_feed::Block))) == 0) {
        memory =
            ::mmap(nullptr, sizeof(note_feed::Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // Saved before close and shm_unlink can overwrite it. The mapping outlives the descriptor.
    const int error = errno;
    ::close(fd);
    // The name exists by now but no object owns it yet, so it has to be removed here.
    if (memory == MAP_FAILED) {
        ::shm_unlink(name.c_str());
        kadenzo::SayProblem("K3_MULTI: no note feed for companions (%s: %s)\n", name.c_str(),
                            std::strerror(error));
        return nullptr;
    }
    std::unique_ptr<SharedNoteFeed> feed(new SharedNoteFeed);
    feed->name_ = name;
    feed->block_ = static_cast<note_feed::Block*>(memory); // zero-filled by ftruncate
    feed->writer_ = std::make_unique<NoteFeedWriter>(*feed->block_, sampleRate, root);
    return feed;
}

SharedNoteFeed::~SharedNoteFeed() {
    // The writer holds a reference into the block, so it goes before the memory is unmapped.
    writer_.reset();
    if (block_ != nullptr) {
        ::munmap(block_, sizeof(note_feed::Block));
    }
    ::shm_unlink(name_.c_str());
}

void SharedNoteFeed::RemoveStale() {
    DIR* folder = ::opendir("/dev/shm");
    if (folder == nullptr) {
        return;
    }
    const std::string prefix = note_feed::NamePrefix + 1; // without the leading slash
    while (const dirent* entry = ::readdir(folder)) {
        const std::string file = entry->d_name;
        if (file.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        char* end = nullptr;
        // For a pid part of "4321.ab12" this gives 4321 and leaves end at the dot.
        const long pid = std::strtol(file.c_str() + prefix.size(), &end, 10);
        // "<pid>.<random>", or a bare "<pid>" of an earlier release.
        if (end == file.c_str() + prefix.size() || (*end != 0 && *end != '.') || pid <= 0) {
            continue;
        }
        struct stat info {};
        // Only this user's, and only of a process that is gone.
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
            continue;
        }
        // Signal 0 is not delivered; it only asks whether the process exists. Any error but ESRCH
        // keeps the block, and so does a pid that a newer process has taken.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            ::shm_unlink(("/" + file).c_str());
        }
    }
    ::closedir(folder);
}

} // namespace k3
