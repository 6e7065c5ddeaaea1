// Pending note-offs of Composer and Tapedeck notes, whose files give each note a duration
// instead of a note-off event. Entries stay in time order so that entry 0 is always the next
// one due.
#include "common/bytes.h"
#include "playback/scheduler.h"
#include "playback/scheduler_internals.h"

NoteOffEntry NoteOffQueue[NoteOffCapacity];
uint16_t NoteOffCount;

constexpr uint16_t EntryBytes = sizeof(NoteOffEntry);

bool NoteOffQueueFull() {
    return NoteOffCount >= NoteOffCapacity;
}

void InsertNoteOff(uint32_t time, uint8_t note, uint8_t channel, uint8_t track) {
    // The first entry due at the same time or later: a new entry goes in front of its equals.
    uint16_t at = 0;
    while (at < NoteOffCount && NoteOffQueue[at].time < time) {
        ++at;
    }
    MoveBytesBackward(&NoteOffQueue[at], &NoteOffQueue[at + 1],
                      static_cast<uint16_t>((NoteOffCount - at) * EntryBytes));
    NoteOffQueue[at] = NoteOffEntry{time, note, channel, track};
    ++NoteOffCount;
}

void RemoveFirstNoteOff() {
    --NoteOffCount;
    if (NoteOffCount > 0) {
        MoveBytes(&NoteOffQueue[1], &NoteOffQueue[0],
                  static_cast<uint16_t>(NoteOffCount * EntryBytes));
    }
}
