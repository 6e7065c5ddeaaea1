// Loading a song: the header, then a walk over the chunks that sets up one window per track and
// fills the tempo and meter lists, with a default tempo and meter where the file gives none.
#include "songfiles/loader.h"

#include "driver/music_driver.h"
#include "songfiles/song_file.h"
#include "songfiles/song_io.h"
#include "songfiles/song_model.h"
#include "songfiles/track_readers.h"
#include "win16.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr UINT ChunkHeaderSize = 8;
constexpr uint32_t ComposerTrackHeaderSize = 62;
constexpr UINT ComposerSetupBytes = 4;
constexpr uint32_t TapedeckTrackHeaderSize = 55;
constexpr UINT TapedeckSetupBytes = 5; // the fifth is read with the setup bytes but not used
constexpr uint32_t TapedeckRecordSize = sizeof(NoteEvent); // a Tapedeck record is a note event
constexpr DWORD MidiWindowBytes = WindowEvents * sizeof(MidiEvent);

constexpr uint8_t DefaultNumerator = 4;
constexpr uint8_t DefaultDenominator = 4;
constexpr uint8_t DefaultBpm = 120;
constexpr int8_t SetupValueLimit = 64; // the driver takes setup values 2 and 3 in -64..64

// What the walk over the chunks knows of the file.
struct ChunkWalk {
    HFILE file;
    uint32_t pos; // where the file must be; every seek is checked against it
};

bool IsTag(const uint8_t* tag, const char* name) {
    return std::memcmp(tag, name, 4) == 0;
}

BYTE ClampedSetupValue(uint8_t byte) {
    auto value = static_cast<int8_t>(byte);
    if (value > SetupValueLimit) {
        value = SetupValueLimit;
    } else if (value < -SetupValueLimit) {
        value = -SetupValueLimit;
    }
    return static_cast<BYTE>(value);
}

ErrorCode Read(ChunkWalk& walk, void* buffer, UINT count) {
    if (!ReadExactly(walk.file, buffer, count)) {
        return ErrorReadingFile;
    }
    walk.pos += count;
    return NoError;
}

ErrorCode Skip(ChunkWalk& walk, uint32_t count) {
    return SeekForward(walk.file, walk.pos, count) ? NoError : ErrorReadingFile;
}

// Gives a list head a block for count entries, freeing the block of an earlier chunk of the
// same kind (the later list wins).
ErrorCode NewListBlock(TrackSlot& head, uint32_t count) {
    if (head.hEvents != 0) {
        GlobalFree(head.hEvents);
        head.hEvents = 0;
    }
    uint64_t bytes = static_cast<uint64_t>(count) * ListEntrySize;
    if (bytes > MaxFilePosition) {
        return ErrorAllocatingMemory; // more entries than any file can hold
    }
    head.hEvents = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes));
    return head.hEvents == 0 ? ErrorAllocatingMemory : NoError;
}

enum class ListKind { Tempo, Meter };

// How one record of a list chunk becomes a list entry.
enum class ListSource { Composer, Tapedeck };

struct ListFormat {
    ListKind kind;
    ListSource source;
    uint32_t recordSize;
};

constexpr ListFormat ComposerTempo{ListKind::Tempo, ListSource::Composer, 11};
constexpr ListFormat ComposerMeter{ListKind::Meter, ListSource::Composer, 10};
constexpr ListFormat TapedeckTempo{ListKind::Tempo, ListSource::Tapedeck, 6};
constexpr ListFormat TapedeckMeter{ListKind::Meter, ListSource::Tapedeck, 12};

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
        head.runningTime += LittleEndian16(record);
        entry->numerator = record[4];
        entry->denominator = record[5];
    } else {
        entry->time = LittleEndian32(record + 4);
        entry->numerator = record[0];
        entry->denominator = record[1];
    }
}

ErrorCode ReadListChunk(ChunkWalk& walk, uint32_t length, const ListFormat& format) {
    bool tempo = format.kind == ListKind::Tempo;
    TrackSlot& head = tempo ? TempoList() : MeterList();
    uint32_t& count = tempo ? tempoCount : meterCount;
    count = length / format.recordSize;
    head.nextTime = 0;
    head.eventIndex = 0;
    head.runningTime = 0;
    if (count == 0) {
        // Not one whole record: the list is left to the defaults rather than to an empty block.
        if (head.hEvents != 0) {
            GlobalFree(head.hEvents);
            head.hEvents = 0;
        }
        return Skip(walk, length);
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
    uint8_t record[12];
    for (uint32_t i = 0; i < count; ++i) {
        if (ErrorCode error = Read(walk, record, format.recordSize)) {
            GlobalUnlock(head.hEvents);
            count = i;
            return error;
        }
        WriteListEntry(entries, i, format, record, head);
    }
    GlobalUnlock(head.hEvents);
    return Skip(walk, length - count * format.recordSize);
}

ErrorCode NewWindow(TrackSlot& slot, DWORD bytes) {
    slot.hEvents = GlobalAlloc(GMEM_MOVEABLE, bytes);
    return slot.hEvents == 0 ? ErrorAllocatingMemory : NoError;
}

// The first window of an own-kind track holds this many records, and never none, so that it
// can always be locked (a block of no bytes cannot).
DWORD OwnWindowBytes(uint32_t length, uint32_t recordSize) {
    uint32_t capacity = length / recordSize;
    if (capacity > WindowEvents) {
        capacity = WindowEvents;
    } else if (capacity == 0) {
        capacity = 1;
    }
    return capacity * sizeof(NoteEvent);
}

void StartTrack(TrackSlot& slot, uint32_t pos, uint32_t length) {
    slot.filePos = pos;
    slot.runningStatus = 0;
    slot.runningTime = 0;
    slot.bytesLeft = length;
    slot.eventCount = 0;
    slot.eventIndex = 0;
}

ErrorCode ReadMidiTrack(ChunkWalk& walk, uint32_t length) {
    uint16_t t = trackCount;
    TrackSlot& slot = TrackTable[t];
    StartTrack(slot, walk.pos, length);
    if (ErrorCode error = NewWindow(slot, MidiWindowBytes)) {
        return error;
    }
    trackChannel[t] = 0;
    if (ErrorCode error = ReadMidiWindow(t, walk.file)) {
        return error;
    }
    SetupTrack(SaverWindow, static_cast<BYTE>(t), 0, 0, trackChannel[t], 0);
    if (slot.eventCount != 0) {
        ++trackCount;
    }
    return Skip(walk, length);
}

void AnnounceOwnTrack(uint16_t t, const uint8_t* setup) {
    SetupTrack(SaverWindow, static_cast<BYTE>(t), ClampedSetupValue(setup[3]),
               ClampedSetupValue(setup[2]), setup[1], setup[0]);
    trackChannel[t] = setup[1];
}

// The two own kinds of track chunk open alike: a header whose first bytes set the track up, then
// the records its kind's reader fills the first window from.
struct OwnTrackFormat {
    uint32_t headerSize;
    UINT setupBytes;
    uint32_t recordSize;
    ErrorCode (*readWindow)(uint16_t track, HFILE file);
};

constexpr OwnTrackFormat ComposerTrack{ComposerTrackHeaderSize, ComposerSetupBytes,
                                       ComposerRecordSize, ReadComposerWindow};
constexpr OwnTrackFormat TapedeckTrack{TapedeckTrackHeaderSize, TapedeckSetupBytes,
                                       TapedeckRecordSize, ReadTapedeckWindow};
constexpr UINT MostSetupBytes = TapedeckSetupBytes;
static_assert(ComposerSetupBytes <= MostSetupBytes);

// Reads an own-kind track chunk's header and, when the chunk holds records, gives the next track
// its first window and tells the driver of it. Walking the records and counting the track are
// left to the caller.
ErrorCode OpenOwnTrack(ChunkWalk& walk, uint32_t length, const OwnTrackFormat& format) {
    uint8_t setup[MostSetupBytes];
    if (ErrorCode error = Read(walk, setup, format.setupBytes)) {
        return error;
    }
    if (ErrorCode error = Skip(walk, format.headerSize - format.setupBytes)) {
        return error;
    }
    if (length == 0) {
        return NoError;
    }
    uint16_t t = trackCount;
    TrackSlot& slot = TrackTable[t];
    StartTrack(slot, walk.pos, length);
    if (ErrorCode error = NewWindow(slot, OwnWindowBytes(length, format.recordSize))) {
        return error;
    }
    if (ErrorCode error = format.readWindow(t, walk.file)) {
        return error;
    }
    AnnounceOwnTrack(t, setup);
    return NoError;
}

ErrorCode ReadComposerTrack(ChunkWalk& walk, uint32_t length) {
    if (ErrorCode error = OpenOwnTrack(walk, length, ComposerTrack)) {
        return error;
    }
    if (length == 0) {
        return NoError; // a chunk without records makes no track
    }
    // The records carry extra bytes that the length does not count, so the chunk's end is found
    // only by walking them.
    for (uint32_t i = 0; i < length / ComposerRecordSize; ++i) {
        uint8_t record[ComposerRecordSize];
        if (ErrorCode error = Read(walk, record, ComposerRecordSize)) {
            return error;
        }
        if (ErrorCode error = Skip(walk, LittleEndian16(record + ComposerExtraBytesOffset))) {
            return error;
        }
    }
    ++trackCount;
    // Bytes that make no whole record still belong to the chunk.
    return Skip(walk, length % ComposerRecordSize);
}

ErrorCode ReadTapedeckTrack(ChunkWalk& walk, uint32_t length) {
    if (ErrorCode error = OpenOwnTrack(walk, length, TapedeckTrack)) {
        return error;
    }
    if (length == 0) {
        return NoError; // a chunk without records makes no track
    }
    ++trackCount;
    return Skip(walk, length);
}

// Handles one chunk; counts says whether it counts against the header's chunk count.
ErrorCode ReadChunk(ChunkWalk& walk, bool& counts) {
    uint8_t chunk[ChunkHeaderSize];
    if (ErrorCode error = Read(walk, chunk, ChunkHeaderSize)) {
        return error;
    }
    const uint8_t* tag = chunk;
    uint32_t length = LittleEndian32(chunk + 4);
    counts = true;
    if (SongType <= SongMidiLast) {
        length = SwapBytes32(length);
        if (IsTag(tag, "MTrk")) {
            return ReadMidiTrack(walk, length);
        }
        counts = false; // the header counts the tracks only
        return Skip(walk, length);
    }
    if (SongType == SongComposer) {
        if (IsTag(tag, "CPTR")) {
            return ReadComposerTrack(walk, length);
        }
        if (IsTag(tag, "CPTE")) {
            return ReadListChunk(walk, length, ComposerTempo);
        }
        if (IsTag(tag, "CPME")) {
            return ReadListChunk(walk, length, ComposerMeter);
        }
        // "CPGR", "CPKS", "CPCL", "CPSE", "CPPH" and any tag of a later version: not ours to
        // read, but its length still says where the next chunk starts.
        return Skip(walk, length);
    }
    if (IsTag(tag, "TDTR")) {
        return ReadTapedeckTrack(walk, length);
    }
    if (IsTag(tag, "TDTS")) {
        return ReadListChunk(walk, length, TapedeckMeter);
    }
    if (IsTag(tag, "TDTE")) {
        return ReadListChunk(walk, length, TapedeckTempo);
    }
    return Skip(walk, length);
}

ErrorCode NewMidiList(TrackSlot& head) {
    head.nextTime = 0;
    head.eventIndex = 0;
    head.hEvents = GlobalAlloc(GMEM_MOVEABLE, ListEntrySize);
    return head.hEvents == 0 ? ErrorAllocatingMemory : NoError;
}

// Locks a list that is still empty for its one default entry, giving it a block if it has none.
template <typename Entry> Entry* LockDefaultEntry(TrackSlot& head, ErrorCode& error) {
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

ErrorCode AddDefaults() {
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

} // namespace

ErrorCode LoadSong(HFILE file) {
    ChunkWalk walk{file, 0};
    trackCount = 0;
    // A playlist, or no song at all, has no chunks to walk.
    if (SongType < SongMidiFormat0 || SongType > SongTapedeck) {
        return ErrorReadingFile;
    }
    std::memset(trackChannel, 0, sizeof trackChannel);
    // A song without list chunks must still start both lists at their first entry.
    for (TrackSlot* head : {&TempoList(), &MeterList()}) {
        head->nextTime = 0;
        head->eventIndex = 0;
    }
    uint8_t header[SongHeaderSize];
    ErrorCode error = Read(walk, header, SongHeaderSize);
    tempoCount = 0;
    meterCount = 0;
    if (error) {
        return error;
    }
    uint32_t headerLength = LittleEndian32(header + 4);
    uint16_t chunkCount = LittleEndian16(header + 10);
    if (SongType <= SongMidiLast) {
        headerLength = SwapBytes32(headerLength);
        chunkCount = SwapBytes16(chunkCount);
        division = SwapBytes16(LittleEndian16(header + 12));
        // Event times are ticks divided by the division; none, or the time-code form (top bit
        // set: frames per second and ticks per frame), gives no quarter note to divide by.
        if (division == 0 || (division & 0x8000) != 0) {
            return ErrorReadingFile;
        }
        if ((error = NewMidiList(MeterList())) || (error = NewMidiList(TempoList()))) {
            return error;
        }
    }
    // The first chunk follows the header chunk, however long the header says it is.
    if (headerLength > MaxFilePosition - ChunkHeaderSize) {
        return ErrorReadingFile;
    }
    walk.pos = ChunkHeaderSize + headerLength;
    if (!SeekFromStart(file, walk.pos)) {
        return ErrorReadingFile;
    }
    for (uint16_t chunks = 0; chunks < chunkCount && trackCount < MaxTracks;) {
        bool counts = true;
        if ((error = ReadChunk(walk, counts))) {
            return error;
        }
        if (counts) {
            ++chunks;
        }
    }
    return AddDefaults();
}
