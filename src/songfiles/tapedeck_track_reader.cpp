// Filling a Tapedeck track's window: its records already have the window's layout, so up to a
// window's worth is read straight into the block.
#include "songfiles/track_readers.h"

#include "songfiles/song_io.h"
#include "songfiles/song_model.h"
#include "win16.h"

ErrorCode ReadTapedeckWindow(uint16_t track, HFILE file) {
    TrackSlot& slot = TrackTable[track];
    LONG callerPosition = CurrentPosition(file);
    if (callerPosition < 0 || !SeekFromStart(file, slot.filePos)) {
        return ErrorReadingFile;
    }
    auto* window = static_cast<NoteEvent*>(GlobalLock(slot.hEvents));
    if (window == nullptr) {
        return ErrorLockingMemory;
    }
    uint32_t count = slot.bytesLeft / sizeof(NoteEvent);
    if (count > WindowEvents) {
        count = WindowEvents;
    }
    DWORD room = GlobalSize(slot.hEvents) / sizeof(NoteEvent);
    if (count > room) {
        count = room;
    }
    auto bytes = static_cast<UINT>(count * sizeof(NoteEvent));
    if (!ReadExactly(file, window, bytes)) {
        GlobalUnlock(slot.hEvents);
        return ErrorReadingFile;
    }
    slot.filePos += bytes;
    slot.bytesLeft -= bytes;
    // An empty window has no first time; the finished mark keeps it out of every comparison.
    slot.nextTime = count != 0 ? window[0].time : NoFurtherTime;
    slot.eventCount = static_cast<uint16_t>(count);
    slot.eventIndex = 0;
    bool rewound = SeekFromStart(file, static_cast<uint32_t>(callerPosition));
    GlobalUnlock(slot.hEvents);
    return rewound ? NoError : ErrorReadingFile;
}
