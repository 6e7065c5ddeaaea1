// The contract between the program and a music driver library: the ordinals of its 22 entry
// points, the call shape of each, the two record kinds it queues, the values the program passes
// to StartPlay and the two failure codes a driver answers with. The program resolves all 22 and
// calls 14; a driver library exports them through its ordinal table (k3/driver_table.h).
// Results are 32-bit: tested by the high word, or as a whole for the two queue queries.
#pragma once

#include "win16types.h"

#include <cstdint>

namespace driver_abi {

enum Ordinal : UINT {
    OrdDetachClient = 1,
    OrdAttachClient = 2,
    OrdStartPlay = 3,
    OrdStopPlay = 4,
    OrdEventQueueFull = 7,
    OrdQueueEvent = 8,
    OrdOpenDevice = 9,
    OrdConductorQueueFull = 10,
    OrdQueueConductor = 11,
    OrdIsSongOver = 12,
    OrdSetupTrack = 15,
    OrdStartupQuery = 19,
    OrdInitDriver = 20,
    OrdShutdownDriver = 21,
};
constexpr UINT EntryPointCount = 22;

using NoArgumentsProc = DWORD (*)(); // InitDriver, StartupQuery, OpenDevice, ShutdownDriver,
                                     // EventQueueFull, ConductorQueueFull and the unused eight
using WindowProc = DWORD (*)(HWND);  // AttachClient, DetachClient, StopPlay, IsSongOver
using SetupTrackProc = DWORD (*)(HWND window, BYTE track, BYTE setupValue3, BYTE setupValue2,
                                 BYTE channel, BYTE setupByte0);
using QueueEventProc = DWORD (*)(HWND window, DWORD trackRecord, WORD track);
using QueueConductorProc = DWORD (*)(HWND window, DWORD conductorRecord);
// StartPlay's arguments are named by their place and width, except the three that our driver
// reads: the meter and tempo that hold until the conductor queue says otherwise.
using StartPlayProc = DWORD (*)(HWND window, WORD word2, WORD word3, BYTE byte4, BYTE byte5,
                                WORD word6, BYTE beatsPerBar, BYTE clocksPerBeat, BYTE tempo,
                                WORD word10, WORD word11, WORD word12, WORD word13, WORD word14);

// The shape each ordinal is called with; the ones not named here take no arguments.
template <UINT ordinal> struct EntryShape {
    using Type = NoArgumentsProc;
};
template <> struct EntryShape<OrdDetachClient> {
    using Type = WindowProc;
};
template <> struct EntryShape<OrdAttachClient> {
    using Type = WindowProc;
};
template <> struct EntryShape<OrdStartPlay> {
    using Type = StartPlayProc;
};
template <> struct EntryShape<OrdStopPlay> {
    using Type = WindowProc;
};
template <> struct EntryShape<OrdQueueEvent> {
    using Type = QueueEventProc;
};
template <> struct EntryShape<OrdQueueConductor> {
    using Type = QueueConductorProc;
};
template <> struct EntryShape<OrdIsSongOver> {
    using Type = WindowProc;
};
template <> struct EntryShape<OrdSetupTrack> {
    using Type = SetupTrackProc;
};
template <UINT ordinal> using ShapeOf = typename EntryShape<ordinal>::Type;

// What the program passes to StartPlay, under the parameter names above.
constexpr WORD StartPlayWord = 0; // every WORD argument after the window
constexpr BYTE StartPlayByte4 = 0;
constexpr BYTE StartPlayByte5 = 128;
constexpr BYTE StartPlayBeatsPerBar = 4;    // metronome beats per measure
constexpr BYTE StartPlayClocksPerBeat = 24; // MIDI clocks per metronome beat
constexpr BYTE StartPlayTempo = 100;        // quarter notes per minute; our driver reads 0 as 100

// The failure codes a driver puts in the low word of a refused StartPlay. They are numbers in
// the program's own list of errors (src/common/error_codes.h), which names its texts by them.
constexpr uint16_t FailureDriverInUse = 1508;  // another window holds the driver
constexpr uint16_t FailureNoMidiDevice = 1514; // no output device is open

// MPU-401 intelligent-mode codes of the two record kinds (byte 0 least significant).
constexpr BYTE TimingOverflow = 0xF8; // in the timing byte: 240 ticks with no message
constexpr BYTE NoOperation = 0xF8;    // as a message or command
constexpr BYTE EndOfData = 0xFC;
constexpr BYTE MaxTimingByte = 239;
constexpr uint32_t OverflowTicks = 240;

enum ConductorCommand : BYTE {
    ConductorTempo = 0xE0,       // value: beats (quarter notes) per minute
    ConductorBeatClocks = 0xE4,  // value: MIDI clocks per metronome beat
    ConductorBeatsPerBar = 0xE6, // value: metronome beats per measure
};

constexpr DWORD TrackRecord(BYTE status, BYTE timing, BYTE data1, BYTE data2) {
    return static_cast<DWORD>(status) | (static_cast<DWORD>(timing) << 8) |
           (static_cast<DWORD>(data2) << 16) | (static_cast<DWORD>(data1) << 24);
}
constexpr DWORD ConductorRecord(BYTE command, BYTE timing, BYTE value) {
    return static_cast<DWORD>(command) | (static_cast<DWORD>(timing) << 8) |
           (static_cast<DWORD>(value) << 24);
}
constexpr BYTE RecordCode(DWORD record) {
    return static_cast<BYTE>(record);
}
constexpr BYTE RecordTiming(DWORD record) {
    return static_cast<BYTE>(record >> 8);
}
constexpr BYTE RecordData2(DWORD record) {
    return static_cast<BYTE>(record >> 16);
}
constexpr BYTE RecordData1(DWORD record) {
    return static_cast<BYTE>(record >> 24);
}
constexpr BYTE RecordValue(DWORD record) {
    return static_cast<BYTE>(record >> 24);
}

// The five window messages that the program registers when it binds the driver.
inline constexpr const char* WindowMessageNames[5] = {"KZ30NOTEON", "KZ30ALLOFF", "KZ30PATCH",
                                                      "KZ30PEDAL", "KZ30DEVICE"};

} // namespace driver_abi
