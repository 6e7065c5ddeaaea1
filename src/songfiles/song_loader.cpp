// Loading a song: the header, then a walk over the chunks that sets up one window per track and
// fills the tempo and meter lists, with a default tempo and meter where the file gives none.
#include "songfiles/loader.h"

#include "k3/song_layout.h"
#include "kernel/kernel.h"
#include "songfiles/read_defects.h"
#include "songfiles/song_file.h"
#include "songfiles/song_formats.h"
#include "songfiles/song_io.h"
#include "songfiles/song_model.h"
#include "songfiles/tempo_meter_lists.h"
#include "songfiles/track_readers.h"

#include <cstring>
#include <iterator>

namespace {

constexpr UINT ChunkHeaderSize = 8;
constexpr uint32_t ComposerTrackHeaderSize = song_layout::ComposerTrackHeaderSize;
constexpr UINT ComposerSetupBytes = 4;
constexpr uint32_t TapedeckTrackHeaderSize = song_layout::TapedeckTrackHeaderSize;
constexpr UINT TapedeckSetupBytes = 5; // the fifth is read with the setup bytes but not used
constexpr uint32_t TapedeckRecordSize = sizeof(NoteEvent); // a Tapedeck record is a note event
constexpr DWORD MidiWindowBytes = WindowEvents * sizeof(MidiEvent);

constexpr int8_t SetupValueLimit = 64; // the driver takes setup values 2 and 3 in -64..64

// What the walk over the chunks knows of the file.
struct ChunkWalk {
    HFILE file;
    uint32_t pos; // where the file must be; every seek is checked against it
    TrackAnnouncer announce;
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
    if (ErrorCode error = ReaderOf(SongFormat::StandardMidi).readWindow(t, walk.file)) {
        return error;
    }
    walk.announce(static_cast<BYTE>(t), 0, 0, trackChannel[t], 0);
    if (slot.eventCount != 0) {
        ++trackCount;
    }
    return Skip(walk, length);
}

void AnnounceOwnTrack(const ChunkWalk& walk, uint16_t t, const uint8_t* setup) {
    walk.announce(static_cast<BYTE>(t), ClampedSetupValue(setup[3]), ClampedSetupValue(setup[2]),
                  setup[1], setup[0]);
    trackChannel[t] = setup[1];
}

// The two own kinds of track chunk open alike: a header whose first bytes set the track up, then
// the records its kind's reader fills the first window from.
struct OwnTrackFormat {
    SongFormat format;
    uint32_t headerSize;
    UINT setupBytes;
    uint32_t recordSize;
};

constexpr OwnTrackFormat ComposerTrack{SongFormat::Composer, ComposerTrackHeaderSize,
                                       ComposerSetupBytes, ComposerRecordSize};
constexpr OwnTrackFormat TapedeckTrack{SongFormat::Tapedeck, TapedeckTrackHeaderSize,
                                       TapedeckSetupBytes, TapedeckRecordSize};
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
    if (ErrorCode error = ReaderOf(format.format).readWindow(t, walk.file)) {
        return error;
    }
    AnnounceOwnTrack(walk, t, setup);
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
    if (length % ComposerRecordSize != 0) {
        ++ReadDefects.partialRecordChunks;
    }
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
    if (length % TapedeckRecordSize != 0) {
        ++ReadDefects.partialRecordChunks;
    }
    return Skip(walk, length);
}

using TrackChunkReader = ErrorCode (*)(ChunkWalk& walk, uint32_t length);
// The track chunk of each kind, in SongFormat's order; none for a kind without chunks.
constexpr TrackChunkReader TrackChunkReaders[] = {ReadMidiTrack, ReadComposerTrack,
                                                  ReadTapedeckTrack, nullptr};
static_assert(std::size(TrackChunkReaders) == static_cast<std::size_t>(SongFormat::None) + 1);

// Handles one chunk; counts says whether it counts against the header's chunk count.
ErrorCode ReadChunk(ChunkWalk& walk, SongFormat format, bool& counts) {
    const SongFormatReader& reader = ReaderOf(format);
    const TrackChunkReader readTrack = TrackChunkReaders[static_cast<std::size_t>(format)];
    if (readTrack == nullptr) {
        return ErrorReadingFile; // no chunks of a kind without a reader are walked
    }
    uint8_t chunk[ChunkHeaderSize];
    if (ErrorCode error = Read(walk, chunk, ChunkHeaderSize)) {
        return error;
    }
    const uint8_t* tag = chunk;
    uint32_t length = LittleEndian32(chunk + 4);
    if (reader.bigEndian) {
        length = SwapBytes32(length);
    }
    for (const SongChunk& known : reader.chunks) {
        if (IsTag(tag, known.tag)) {
            counts = true;
            return known.role == ChunkRole::Track
                       ? readTrack(walk, length)
                       : ReadListChunk(walk.file, walk.pos, length, *known.list);
        }
    }
    // Not ours to read, but its length still says where the next chunk starts.
    counts = !reader.countsTracksOnly;
    return Skip(walk, length);
}

} // namespace

ErrorCode LoadSong(HFILE file, TrackAnnouncer announce) {
    ChunkWalk walk{file, 0, announce};
    trackCount = 0;
    const SongFormat format = SongFormatOf(SongType);
    // A playlist, or no song at all, has no chunks to walk.
    if (SongType < SongMidiFormat0 || format == SongFormat::None) {
        return ErrorReadingFile;
    }
    const SongFormatReader& reader = ReaderOf(format);
    std::memset(trackChannel, 0, sizeof trackChannel);
    ResetSongLists();
    ClearReadDefects();
    uint8_t header[SongHeaderSize];
    ErrorCode error = Read(walk, header, SongHeaderSize);
    if (error) {
        return error;
    }
    uint32_t headerLength = LittleEndian32(header + 4);
    uint16_t chunkCount = LittleEndian16(header + 10);
    if (reader.bigEndian) {
        headerLength = SwapBytes32(headerLength);
        chunkCount = SwapBytes16(chunkCount);
    }
    if (reader.timedByDivision) {
        division = LittleEndian16(header + 12);
        if (reader.bigEndian) {
            division = SwapBytes16(division);
        }
        // Event times are ticks divided by the division; none, or the time-code form (top bit
        // set: frames per second and ticks per frame), gives no quarter note to divide by.
        if (division == 0 || (division & 0x8000) != 0) {
            return ErrorReadingFile;
        }
        if ((error = NewMidiLists())) {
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
        if ((error = ReadChunk(walk, format, counts))) {
            return error;
        }
        if (counts) {
            ++chunks;
        }
    }
    return AddDefaultListEntries();
}
