/*
 * Wraps the Windows file calls so that a short read or a seek that lands elsewhere comes back as a
 * failure. The note window pair brackets a reader's work: open seeks to the track and locks its
 * block, the reader fills it, and close puts the file back where the caller had it.
 */
#include "songfiles/song_io.h"

#include "kernel/kernel.h"
#include "songfiles/song_model.h"

bool ReadExactly(HFILE file, void* buffer, UINT count) {
    return _lread(file, buffer, count) == count;
}

bool SeekFromStart(HFILE file, uint32_t position) {
    if (position > MaxFilePosition) {
        return false;
    }
    return _llseek(file, static_cast<LONG>(position), SEEK_BEGIN) == static_cast<LONG>(position);
}

bool SeekForward(HFILE file, uint32_t& expected, uint32_t count) {
    // Compared by subtraction, since expected + count could wrap round and look small.
    if (expected > MaxFilePosition || count > MaxFilePosition - expected) {
        return false;
    }
    expected += count;
    return _llseek(file, static_cast<LONG>(count), SEEK_CURRENT) == static_cast<LONG>(expected);
}

LONG CurrentPosition(HFILE file) {
    return _llseek(file, 0, SEEK_CURRENT);
}

ErrorCode OpenNoteWindow(HFILE file, const TrackSlot& slot, LONG& callerPosition,
                         NoteEvent*& window) {
    callerPosition = CurrentPosition(file);
    if (callerPosition < 0 || !SeekFromStart(file, slot.filePos)) {
        return ErrorReadingFile;
    }
    // When this fails nothing is locked, so the caller returns without unlocking.
    window = static_cast<NoteEvent*>(GlobalLock(slot.hEvents));
    return window == nullptr ? ErrorLockingMemory : NoError;
}

ErrorCode CloseNoteWindow(HFILE file, TrackSlot& slot, LONG callerPosition, const NoteEvent* window,
                          uint16_t count) {
    // An empty window has no first time; the finished mark keeps it out of every comparison.
    slot.nextTime = count != 0 ? window[0].time : NoFurtherTime;
    slot.eventCount = count;
    slot.eventIndex = 0;
    // The seek's result is kept until after the unlock, so the block is released either way.
    bool rewound = SeekFromStart(file, static_cast<uint32_t>(callerPosition));
    GlobalUnlock(slot.hEvents);
    return rewound ? NoError : ErrorReadingFile;
}
