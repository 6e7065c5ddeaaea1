/*
 * Builds the song's tempo and meter lists, each a movable memory block of 7-byte entries headed by
 * a record in TrackTable. Lists come either whole from a Composer or Tapedeck chunk, or entry by
 * entry through the append functions, for which NewMidiLists must first have made the blocks.
 * ResetSongLists comes before both and AddDefaultListEntries after the chunks are read, so that a
 * loaded song has at least one tempo and one meter.
 */
#include "songfiles/tempo_meter_lists.h"

#include "kernel/kernel.h"
#include "songfiles/read_defects.h"
#include "songfiles/song_io.h"

#include <initializer_list>

// These counts say how many entries are valid; a block may have room for one while its count is
// still 0.
uint32_t tempoCount;
uint32_t meterCount;

namespace {

constexpr uint8_t DefaultNumerator = 4;
constexpr uint8_t DefaultDenominator = 4;
constexpr uint8_t DefaultBpm = 120;
// Sizes the record buffer in ReadListChunk, so no ListFormat may have a larger recordSize.
constexpr uint32_t LongestListRecord = 12; // a Tapedeck meter record

TrackSlot& HeadOf(ListKind kind) {
    return kind == ListKind::Tempo ? TempoList() : MeterList();
}

uint32_t& CountOf(ListKind kind) {
    return kind == ListKind::Tempo ? tempoCount : meterCount;
}

void FreeListBlock(TrackSlot& head) {
    if (head.hEvents != 0) {
        GlobalFree(head.hEvents);
        // A zero handle marks the list as having no block, which keeps it from being freed twice
        // and tells LockDefaultEntry to allocate one.
        head.hEvents = 0;
    }
}

ErrorCode NewListBlock(TrackSlot& head, uint32_t count) {
    FreeListBlock(head);
    // Reckoned in 64 bits: 700,000,000 entries of 7 bytes come to 4,900,000,000, which would wrap
    // in 32.
    uint64_t bytes = static_cast<uint64_t>(count) * ListEntrySize;
    if (bytes > MaxFilePosition) {
        return ErrorAllocatingMemory; // more entries than any file can hold
    }
    head.hEvents = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes));
    return head.hEvents == 0 ? ErrorAllocatingMemory : NoError;
}

// Picks the fields out of one raw record by kind and source. A Composer tempo has its time at byte
// 0 and its bpm at byte 8; a Tapedeck tempo has the bpm first and the time at byte 2.
void WriteListEntry(uint8_t* entries, uint32_t i, const ListFormat& format, const uint8_t* record,
                    TrackSlot& head) {
    if (format.kind == ListKind::Tempo) {
        TempoEntry* entry = reinterpret_cast<TempoEntry*>(entries) + i;
        const bool composer = format.source == ListSource::Composer;
        entry->time = LittleEndian32(composer ? record : record + 2);
        entry->bpm = composer ? record[8] : record[0];
        return;
    }
    MeterEntry* entry = reinterpret_cast<MeterEntry*>(entries) + i;
    if (format.source == ListSource::Composer) {
        // Composer meters carry only how long they last; each starts where the last one ended.
        entry->time = head.runningTime;
        // Lengths of 480 and 960 give starts of 0 and 480, and leave 1440 for a third meter. This
        // works only if records are taken in file order from a runningTime of 0.
        head.runningTime += LittleEndian16(record);
        entry->numerator = record[4];
        entry->denominator = record[5];
    } else {
        entry->time = LittleEndian32(record + 4);
        entry->numerator = record[0];
        entry->denominator = record[1];
    }
}

// Grows a list by one entry and locks it for writing that entry.
template <typename Entry> ErrorCode LockNewEntry(TrackSlot& head, uint32_t count, Entry*& entry) {
    // The caller raises the count only once the entry is written, so a failure here leaves the
    // earlier entries and their count as they were.
    uint64_t bytes = (static_cast<uint64_t>(count) + 1) * ListEntrySize;
    HGLOBAL grown = bytes > MaxFilePosition
                        ? 0
                        : GlobalReAlloc(head.hEvents, static_cast<DWORD>(bytes), GMEM_MOVEABLE);
    if (grown == 0) {
        return ErrorReallocatingMemory;
    }
    // Reallocating a movable block may return a new handle, so the head must take it before
    // anything else uses the list.
    head.hEvents = grown;
    auto* entries = static_cast<Entry*>(GlobalLock(grown));
    if (entries == nullptr) {
        return ErrorLockingMemory;
    }
    entry = entries + count;
    return NoError;
}

// Locks a list that is still empty for its one default entry, giving it a block if it has none.
template <typename Entry> Entry* LockDefaultEntry(TrackSlot& head, ErrorCode& error) {
    // A Composer or Tapedeck song may bring no chunk for this list, and so no block. A block that
    // is there already has room for one entry.
    if (head.hEvents == 0) {
        head.hEvents = GlobalAlloc(GMEM_MOVEABLE, ListEntrySize);
        if (head.hEvents == 0) {
            error = ErrorAllocatingMemory;
            return nullptr;
        }
    }
    auto* entry = static_cast<Entry*>(GlobalLock(head.hEvents));
    if (entry == nullptr) {
        error = ErrorLockingMemory;
    }
    return entry;
}

ErrorCode NewMidiList(TrackSlot& head) {
    head.nextTime = 0;
    head.eventIndex = 0;
    // LockNewEntry only reallocates, so the list needs a block before its first append. The count
    // stays 0, and the default entry can use this same block if nothing is appended.
    head.hEvents = GlobalAlloc(GMEM_MOVEABLE, ListEntrySize);
    return head.hEvents == 0 ? ErrorAllocatingMemory : NoError;
}

} // namespace

void ResetSongLists() {
    for (TrackSlot* head : {&TempoList(), &MeterList()}) {
        head->nextTime = 0;
        head->eventIndex = 0;
    }
    tempoCount = 0;
    meterCount = 0;
}

ErrorCode NewMidiLists() {
    if (ErrorCode error = NewMidiList(MeterList())) {
        return error;
    }
    return NewMidiList(TempoList());
}

// Replaces one list with the records of a chunk and moves pos along with the file, so that the
// walk over the chunks goes on from the chunk's end. A later chunk of the same kind replaces the
// earlier one's entries. For 26 bytes of 12-byte records, two entries are made, the defect is
// counted and the last 2 bytes are skipped.
ErrorCode ReadListChunk(HFILE file, uint32_t& pos, uint32_t length, const ListFormat& format) {
    TrackSlot& head = HeadOf(format.kind);
    // A reference to the global count, so each change to it below is seen outside at once.
    uint32_t& count = CountOf(format.kind);
    count = length / format.recordSize;
    if (length % format.recordSize != 0) {
        ++ReadDefects.partialRecordChunks;
    }
    head.nextTime = 0;
    head.eventIndex = 0;
    // Composer meters add up their start times here, so a new chunk has to begin again from 0.
    head.runningTime = 0;
    if (count == 0) {
        // Not one whole record: the list is left to the defaults rather than to an empty block.
        FreeListBlock(head);
        return SeekForward(file, pos, length) ? NoError : ErrorReadingFile;
    }
    if (ErrorCode error = NewListBlock(head, count)) {
        count = 0;
        return error;
    }
    auto* entries = static_cast<uint8_t*>(GlobalLock(head.hEvents));
    if (entries == nullptr) {
        count = 0;
        return ErrorLockingMemory;
    }
    uint8_t record[LongestListRecord];
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadExactly(file, record, format.recordSize)) {
            GlobalUnlock(head.hEvents);
            // Only the records already written count: a failure on the third leaves 2.
            count = i;
            return ErrorReadingFile;
        }
        pos += format.recordSize;
        WriteListEntry(entries, i, format, record, head);
    }
    GlobalUnlock(head.hEvents);
    // Passes over the bytes left after the last whole record; with none left it still checks the
    // position.
    return SeekForward(file, pos, length - count * format.recordSize) ? NoError : ErrorReadingFile;
}

// Entries go in at the end in the order of the calls, with no sorting by time.
ErrorCode AppendTempoEntry(uint32_t time, uint8_t bpm) {
    TempoEntry* entry = nullptr;
    if (ErrorCode error = LockNewEntry(TempoList(), tempoCount, entry)) {
        return error;
    }
    entry->time = time;
    entry->bpm = bpm;
    GlobalUnlock(TempoList().hEvents);
    ++tempoCount;
    return NoError;
}

ErrorCode AppendMeterEntry(uint32_t time, uint8_t numerator, uint8_t denominator) {
    MeterEntry* entry = nullptr;
    if (ErrorCode error = LockNewEntry(MeterList(), meterCount, entry)) {
        return error;
    }
    entry->time = time;
    entry->numerator = numerator;
    entry->denominator = denominator;
    GlobalUnlock(MeterList().hEvents);
    ++meterCount;
    return NoError;
}

// Gives an empty list a single entry at time 0: 4/4 for the meter, 120 for the tempo. A list that
// already has entries is left alone, even if its first one starts later than 0.
ErrorCode AddDefaultListEntries() {
    ErrorCode error = NoError;
    if (meterCount == 0) {
        auto* meter = LockDefaultEntry<MeterEntry>(MeterList(), error);
        if (meter == nullptr) {
            return error;
        }
        meter->time = 0;
        meter->numerator = DefaultNumerator;
        meter->denominator = DefaultDenominator;
        GlobalUnlock(MeterList().hEvents);
        meterCount = 1;
    }
    if (tempoCount == 0) {
        auto* tempo = LockDefaultEntry<TempoEntry>(TempoList(), error);
        if (tempo == nullptr) {
            return error;
        }
        tempo->time = 0;
        tempo->bpm = DefaultBpm;
        GlobalUnlock(TempoList().hEvents);
        tempoCount = 1;
    }
    return NoError;
}

uint8_t BeatClocksFor(uint8_t denominator) {
    // 96 MIDI clocks make a whole note. A malformed file may give 0, which cannot be divided by:
    // such a meter keeps the quarter-note beat of 24 clocks.
    constexpr uint8_t ClocksPerWholeNote = 96;
    constexpr uint8_t QuarterNoteClocks = 24;
    if (denominator == 0) {
        return QuarterNoteClocks;
    }
    // Whole-number division: 4 gives 24 clocks, 8 gives 12, and 64 gives 1, rounded down from 1.5.
    return static_cast<uint8_t>(ClocksPerWholeNote / denominator);
}
