// Filling a Tapedeck track's window: its records already have the window's layout, so up to a
// window's worth is read straight into the block.
#include "songfiles/track_readers.h"

#include "kernel/kernel.h"
#include "songfiles/song_io.h"
#include "songfiles/song_model.h"

ErrorCode ReadTapedeckWindow(uint16_t track, HFILE file) {
    TrackSlot& slot = TrackTable[track];
    LONG callerPosition = -1;
    NoteEvent* window = nullptr;
    if (ErrorCode error = OpenNoteWindow(file, slot, callerPosition, window)) {
        return error;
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
    return CloseNoteWindow(file, slot, callerPosition, window, static_cast<uint16_t>(count));
}
