// The calling shapes of the music driver's entry points, by ordinal. The program resolves all 22
// and calls 14; a driver library exports them through its ordinal table (kernel/module_table.h).
// Results are 32-bit: tested by the high word, or as a whole for the two queue queries.
#pragma once

#include "win16types.h"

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
using StartPlayProc = DWORD (*)(HWND window, WORD a2, WORD a3, BYTE a4, BYTE a5, WORD a6,
                                BYTE a7, BYTE a8, BYTE a9, WORD a10, WORD a11, WORD a12,
                                WORD a13, WORD a14);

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
constexpr BYTE RecordCode(DWORD record) { return static_cast<BYTE>(record); }
constexpr BYTE RecordTiming(DWORD record) { return static_cast<BYTE>(record >> 8); }
constexpr BYTE RecordData2(DWORD record) { return static_cast<BYTE>(record >> 16); }
constexpr BYTE RecordData1(DWORD record) { return static_cast<BYTE>(record >> 24); }
constexpr BYTE RecordValue(DWORD record) { return static_cast<BYTE>(record >> 24); }

// The five window messages that the program registers when it binds the driver.
inline constexpr const char* WindowMessageNames[5] = {"KZ30NOTEON", "KZ30ALLOFF", "KZ30PATCH",
                                                      "KZ30PEDAL", "KZ30DEVICE"};

} // namespace driver_abi
