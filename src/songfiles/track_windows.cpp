/*
 * Hands the player the event a track stands on and refills its window from the song file. The
 * global SongType picks one reader entry, which decides how the block's bytes are read, whether
 * note-offs are queued and which function refills, so it must name the kind of the song these
 * windows belong to. A refill opens SongPath, lets the reader fill the window and closes the file
 * again, whatever the reader returned.
 */
#include "songfiles/track_windows.h"

#include "k3/midi.h"
#include "kernel/kernel.h"
#include "songfiles/song_file.h"
#include "songfiles/song_formats.h"

#include <cstring>

namespace {

constexpr uint8_t NoteOnKind = midi::NoteOn; // an own-kind note, whose note-off is queued

const SongFormatReader& SongReader() {
    return ReaderOf(SongFormatOf(SongType));
}

} // namespace

bool SongQueuesNoteOffs() {
    return SongReader().queuesNoteOffs;
}

// eventIndex must lie inside the window, as it is used unchecked. The following time is taken from
// the first four bytes of the next record, so both record types must begin with their time; behind
// the last event it stays NoFurtherTime.
WindowEvent CurrentWindowEvent(const void* window, const TrackSlot& track) {
    WindowEvent ev;
    uint16_t following = static_cast<uint16_t>(track.eventIndex + 1);
    if (SongReader().records == WindowRecords::MidiEvents) {
        const auto* events = static_cast<const MidiEvent*>(window);
        MidiEvent event;
        std::memcpy(&event, events + track.eventIndex, sizeof event);
        ev.status = event.status;
        ev.data1 = event.data1;
        // Program change and channel pressure have one data byte; the reader leaves the second
        // unwritten, so it goes out as 0 rather than as whatever the block held.
        ev.data2 = midi::DataBytes(event.status) == 1 ? 0 : event.data2;
        if (following < track.eventCount) {
            std::memcpy(&ev.followingTime, events + following, sizeof ev.followingTime);
        }
    } else {
        const auto* events = static_cast<const NoteEvent*>(window);
        NoteEvent note;
        std::memcpy(&note, events + track.eventIndex, sizeof note);
        ev.noteOn = note.kind == NoteOnKind;
        ev.duration = note.duration;
        // Kind and channel share the status byte: kind 0x90 on channel 2 goes out as 0x92.
        ev.status = static_cast<uint8_t>(note.kind | note.channel);
        ev.data1 = note.note;
        ev.data2 = note.velocity;
        ev.channel = note.channel;
        if (following < track.eventCount) {
            std::memcpy(&ev.followingTime, events + following, sizeof ev.followingTime);
        }
    }
    return ev;
}

ErrorCode RefillTrackWindow(uint16_t slot) {
    TrackSlot& track = TrackTable[slot];
    if (track.bytesLeft == 0) {
        track.nextTime = NoFurtherTime;
        track.eventCount = 0;
        return NoError;
    }
    HFILE file = _lopen(SongPath, READ);
    if (file == HFILE_ERROR) {
        return ErrorReadingFile;
    }
    const SongFormatReader& reader = SongReader();
    // No reader fills a window of this kind.
    const ErrorCode code =
        reader.readWindow != nullptr ? reader.readWindow(slot, file) : ErrorInvalidSongFile;
    _lclose(file);
    return code;
}
