// Filling a Composer track's window: the records that pass the selection test become note
// events, with their octave flags applied; the others only move the track's time on.
#include "songfiles/track_readers.h"

#include "kernel/kernel.h"
#include "songfiles/song_io.h"
#include "songfiles/song_model.h"

namespace {

constexpr std::size_t DeltaOffset = 2;
constexpr std::size_t SelectionOffset = 19;
constexpr std::size_t FlagsOffset = 20;
constexpr std::size_t DurationOffset = 24;
constexpr std::size_t KindOffset = 26;
constexpr std::size_t NoteOffset = 27;
constexpr std::size_t VelocityOffset = 28;
constexpr std::size_t ChannelOffset = 29;

// A record is played when it is selected (0x02) and not muted (0x20).
constexpr uint8_t SelectionMask = 0x22;
// Under the mask 0x02 passes, while 0x22 (selected but muted) and 0x00 fail.
constexpr uint8_t Selected = 0x02;

constexpr uint16_t HalfDuration = 0x20;
constexpr uint16_t OctaveUp = 0x40;
constexpr uint16_t OctaveDown = 0x80;
constexpr uint8_t Octave = 12;
constexpr uint8_t HighestNote = 127;

// Both flags may be set, and the upward shift is clamped first: 120 becomes 132, then 127, then
// 115, not 120 again.
uint8_t ShiftedNote(uint8_t note, uint16_t flags) {
    if (flags & OctaveUp) {
        note = static_cast<uint8_t>(note + Octave);
        if (note > HighestNote) {
            note = HighestNote;
        }
    }
    if (flags & OctaveDown) {
        note = static_cast<uint8_t>(note - Octave);
        // The byte wraps below zero, so bit 7 marks an underflow: 5 - 12 gives 249, which becomes
        // 0.
        if (note & 0x80) {
            note = 0;
        }
    }
    return note;
}

} // namespace

ErrorCode ReadComposerWindow(uint16_t track, HFILE file) {
    TrackSlot& slot = TrackTable[track];
    LONG callerPosition = -1;
    NoteEvent* window = nullptr;
    if (ErrorCode error = OpenNoteWindow(file, slot, callerPosition, window)) {
        return error;
    }
    // Three limits apply: the whole records left, WindowEvents and the block's real size. The last
    // keeps window[count++] inside the locked memory.
    uint32_t capacity = slot.bytesLeft / ComposerRecordSize;
    if (capacity > WindowEvents) {
        capacity = WindowEvents;
    }
    DWORD room = GlobalSize(slot.hEvents) / sizeof(NoteEvent);
    if (capacity > room) {
        capacity = room;
    }
    // Counts the events kept, not the records read, so a call can pass over many unselected
    // records before the window fills.
    uint16_t count = 0;
    // A remainder of less than one record is never read: it makes no record.
    while (slot.bytesLeft >= ComposerRecordSize && count < capacity) {
        uint8_t record[ComposerRecordSize];
        if (!ReadExactly(file, record, ComposerRecordSize)) {
            // This return bypasses CloseNoteWindow, so the block must be unlocked here.
            GlobalUnlock(slot.hEvents);
            return ErrorReadingFile;
        }
        uint16_t extraBytes = LittleEndian16(record + ComposerExtraBytesOffset);
        slot.filePos += ComposerRecordSize;
        // Only the fixed record is charged to bytesLeft; the extra bytes that follow it are not.
        slot.bytesLeft -= ComposerRecordSize;
        // Added before the selection test, so a muted record with delta 10 followed by a played
        // one with delta 20 puts the note at 30.
        slot.runningTime += LittleEndian32(record + DeltaOffset);
        if (!SeekForward(file, slot.filePos, extraBytes)) {
            GlobalUnlock(slot.hEvents);
            return ErrorReadingFile;
        }
        // Tested only after the seek past the extra bytes, so the next read starts at a record
        // even when this one is dropped.
        if ((record[SelectionOffset] & SelectionMask) != Selected) {
            continue;
        }
        uint16_t flags = LittleEndian16(record + FlagsOffset);
        uint16_t duration = LittleEndian16(record + DurationOffset);
        NoteEvent& event = window[count++];
        event.time = slot.runningTime;
        // Halving rounds down: 97 becomes 48.
        event.duration = (flags & HalfDuration) ? duration >> 1 : duration;
        event.kind = record[KindOffset];
        event.channel = record[ChannelOffset];
        event.note = ShiftedNote(record[NoteOffset], flags);
        event.velocity = record[VelocityOffset];
    }
    // The count may be 0 here, when no record passed the test.
    return CloseNoteWindow(file, slot, callerPosition, window, count);
}
