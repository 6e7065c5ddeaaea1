// Decoding a Standard MIDI track into windows of at most 100 channel events, in song time, with
// tempo changes, time signatures and channel prefixes taken out of the stream on the way.
#include "songfiles/track_readers.h"

#include "k3/midi.h"
#include "kernel/kernel.h"
#include "songfiles/read_defects.h"
#include "songfiles/song_io.h"
#include "songfiles/song_model.h"
#include "songfiles/tempo_meter_lists.h"

namespace {

using namespace midi;

constexpr UINT TempoDataBytes = meta::TempoLength;
constexpr UINT TimeSignatureDataBytes = meta::TimeSignatureLength;

// 2 to the power 7 is the largest power of two a byte holds; a larger dd would come out as 0.
constexpr uint8_t MaxDenominatorPower = 7;

// Where one call stands in the track: the bytes it may still take are the slot's bytesLeft.
struct TrackInput {
    HFILE file;
    TrackSlot& slot;
    bool ended = false;  // the chunk or the file ran out in the middle of an event
    bool failed = false; // the file reported an error
};

// A time signature gives its note value as a power of two.
uint8_t MeterDenominator(uint8_t power) {
    return static_cast<uint8_t>(1u << (power > MaxDenominatorPower ? MaxDenominatorPower : power));
}

// Takes count bytes of the track, or marks where it stopped.
[[nodiscard]] bool Take(TrackInput& in, uint8_t* buffer, UINT count) {
    if (in.slot.bytesLeft < count) {
        ++ReadDefects.chunkEndsInEvent;
        in.ended = true;
        return false;
    }
    UINT got = _lread(in.file, buffer, count);
    if (got == static_cast<UINT>(HFILE_ERROR)) {
        in.failed = true;
        return false;
    }
    in.slot.filePos += got;
    in.slot.bytesLeft -= got;
    if (got != count) {
        ++ReadDefects.fileEndsInChunk;
        in.ended = true;
        return false;
    }
    return true;
}

// The rest of a variable-length quantity whose first of at most four bytes is bytes[0].
[[nodiscard]] bool TakeVarLenRest(TrackInput& in, uint8_t* bytes) {
    for (int i = 1; i < MaxVarLenBytes && (bytes[i - 1] & StatusBit) != 0; ++i) {
        if (!Take(in, &bytes[i], 1)) {
            return false;
        }
    }
    // Four bytes hold the longest number; a fourth that asks for more is read as the last.
    if ((bytes[MaxVarLenBytes - 1] & StatusBit) != 0) {
        ++ReadDefects.longVarLen;
    }
    return true;
}

// Skips the data of a system or meta event whose length begins with firstLengthByte.
ErrorCode SkipEventData(TrackInput& in, uint8_t firstLengthByte) {
    uint8_t bytes[MaxVarLenBytes] = {firstLengthByte};
    if (!TakeVarLenRest(in, bytes)) {
        return NoError;
    }
    uint32_t length = DecodeVarLen(bytes);
    if (length > in.slot.bytesLeft) {
        ++ReadDefects.eventPastChunk;
        in.ended = true;
        return NoError;
    }
    in.slot.bytesLeft -= length;
    return SeekForward(in.file, in.slot.filePos, length) ? NoError : ErrorReadingFile;
}

ErrorCode ReadMetaEvent(TrackInput& in, uint16_t track, uint8_t type, uint32_t time) {
    uint8_t length = 0;
    if (!Take(in, &length, 1)) {
        return NoError;
    }
    // Tempo, time signature and channel prefix have one fixed length; their length byte is
    // taken as it stands.
    uint8_t data[TimeSignatureDataBytes];
    switch (type) {
    case meta::Tempo:
        return Take(in, data, TempoDataBytes) ? AppendTempoEntry(time, TempoToBpm(data)) : NoError;
    case meta::TimeSignature:
        if (!Take(in, data, TimeSignatureDataBytes)) {
            return NoError;
        }
        return AppendMeterEntry(time, data[0], MeterDenominator(data[1]));
    case meta::ChannelPrefix:
        if (Take(in, data, 1)) {
            trackChannel[track] = static_cast<uint8_t>(data[0] + 1);
        }
        return NoError;
    default:
        return SkipEventData(in, length);
    }
}

// Decodes one event into event; counts says whether it is a channel event of the window.
ErrorCode ReadEvent(TrackInput& in, uint16_t track, MidiEvent& event, bool& counts) {
    counts = false;
    uint8_t delta[MaxVarLenBytes] = {};
    if (!Take(in, delta, 1) || !TakeVarLenRest(in, delta)) {
        return NoError;
    }
    in.slot.runningTime += DecodeVarLen(delta);
    // Each time comes from the whole tick count, so rounding never accumulates.
    uint32_t time = static_cast<uint32_t>(static_cast<uint64_t>(in.slot.runningTime) *
                                          TicksPerQuarter / division);
    event.time = time;

    uint8_t first = 0;
    if (!Take(in, &first, 1)) {
        return NoError;
    }
    if ((first & StatusBit) == 0) {
        // A data byte with no status before it can belong to no event: the track is unreadable
        // from here on, so it ends.
        if ((in.slot.runningStatus & StatusBit) == 0) {
            ++ReadDefects.dataWithoutStatus;
            in.ended = true;
            return NoError;
        }
        event.status = in.slot.runningStatus;
        event.data1 = first;
    } else {
        event.status = first;
        in.slot.runningStatus = first;
        if (!Take(in, &event.data1, 1)) {
            return NoError;
        }
    }

    uint8_t status = event.status;
    if (status == meta::Status) {
        return ReadMetaEvent(in, track, event.data1, time);
    }
    if (status >= SystemMessages) {
        return SkipEventData(in, event.data1);
    }
    switch (Kind(status)) {
    case NoteOff:
        if (Take(in, &event.data2, 1)) {
            event.status = static_cast<uint8_t>(NoteOn | Channel(status));
            event.data2 = 0;
            counts = true;
        }
        return NoError;
    case NoteOn:
    case PolyPressure:
    case ControlChange:
    case PitchBend:
        counts = Take(in, &event.data2, 1);
        return NoError;
    case ProgramChange:
    case ChannelPressure:
    default:
        counts = true;
        return NoError;
    }
}

// The window's last call shrinks it to its events, or frees it when there are none.
ErrorCode CloseLastWindow(TrackSlot& slot) {
    if (slot.eventCount == WindowEvents) {
        return NoError;
    }
    if (slot.eventCount == 0) {
        slot.nextTime = NoFurtherTime;
        GlobalFree(slot.hEvents);
        slot.hEvents = 0;
        return NoError;
    }
    HGLOBAL shrunk =
        GlobalReAlloc(slot.hEvents, slot.eventCount * sizeof(MidiEvent), GMEM_MOVEABLE);
    if (shrunk == 0) {
        return ErrorReallocatingMemory;
    }
    slot.hEvents = shrunk;
    return NoError;
}

} // namespace

ErrorCode ReadMidiWindow(uint16_t track, HFILE file) {
    TrackSlot& slot = TrackTable[track];
    // Times are ticks divided by the division; the loader refuses songs without a usable one.
    if (division == 0 || (division & 0x8000) != 0) {
        return ErrorReadingFile;
    }
    LONG callerPosition = CurrentPosition(file);
    if (callerPosition < 0) {
        return ErrorReadingFile;
    }
    auto* window = static_cast<MidiEvent*>(GlobalLock(slot.hEvents));
    if (window == nullptr) {
        return ErrorLockingMemory;
    }
    if (!SeekFromStart(file, slot.filePos)) {
        GlobalUnlock(slot.hEvents);
        return ErrorReadingFile;
    }
    DWORD room = GlobalSize(slot.hEvents) / sizeof(MidiEvent);
    uint16_t capacity = room < WindowEvents ? static_cast<uint16_t>(room) : WindowEvents;

    slot.eventCount = 0;
    slot.eventIndex = 0;
    TrackInput in{file, slot};
    while (slot.bytesLeft != 0 && slot.eventCount < capacity && !in.ended) {
        bool counts = false;
        ErrorCode error = ReadEvent(in, track, window[slot.eventCount], counts);
        if (error == NoError && in.failed) {
            error = ErrorReadingFile;
        }
        if (error) {
            GlobalUnlock(slot.hEvents);
            return error;
        }
        if (counts) {
            ++slot.eventCount;
        }
    }
    if (in.ended) {
        // What could not be decoded is no event; nothing after it is read again.
        slot.bytesLeft = 0;
    }
    bool rewound = SeekFromStart(file, static_cast<uint32_t>(callerPosition));
    slot.nextTime = slot.eventCount != 0 ? window[0].time : NoFurtherTime;
    GlobalUnlock(slot.hEvents);
    if (!rewound) {
        return ErrorReadingFile;
    }
    return CloseLastWindow(slot);
}
