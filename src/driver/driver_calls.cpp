// Calls into the music driver through the entry points resolved by ordinal at binding.
#include "driver/music_driver.h"

// Each wrapper picks its slot in this table by ordinal, casts the address to that ordinal's shape,
// and returns the driver's DWORD untouched for the caller to judge. LoadDriver fills the table and
// UnloadDriver nulls it, so calls belong between the two.
FARPROC DriverEntryPoints[driver_abi::EntryPointCount + 1];

namespace {

using namespace driver_abi;

// The resolved entry point of an ordinal, as the shape the contract gives it.
template <UINT ordinal> ShapeOf<ordinal> Entry() {
    // The slot is not tested for null, and the cast trusts the shape chosen for the ordinal.
    return reinterpret_cast<ShapeOf<ordinal>>(DriverEntryPoints[ordinal]);
}

} // namespace

DWORD InitDriver() {
    return Entry<OrdInitDriver>()();
}
DWORD StartupQuery() {
    return Entry<OrdStartupQuery>()();
}
// LoadDriver takes a zero high word as failure, so 0x0000FFFF would count as one.
DWORD OpenDevice() {
    return Entry<OrdOpenDevice>()();
}
// Must run before FreeLibrary, while the library's code is still loaded.
DWORD ShutdownDriver() {
    return Entry<OrdShutdownDriver>()();
}
DWORD EventQueueFull() {
    return Entry<OrdEventQueueFull>()();
}
DWORD ConductorQueueFull() {
    return Entry<OrdConductorQueueFull>()();
}
DWORD AttachClient(HWND window) {
    return Entry<OrdAttachClient>()(window);
}
DWORD DetachClient(HWND window) {
    return Entry<OrdDetachClient>()(window);
}
DWORD IsSongOver(HWND window) {
    return Entry<OrdIsSongOver>()(window);
}
DWORD StopPlay(HWND window) {
    return Entry<OrdStopPlay>()(window);
}

DWORD SetupTrack(HWND window, BYTE track, BYTE setupValue3, BYTE setupValue2, BYTE channel,
                 BYTE setupByte0) {
    return Entry<OrdSetupTrack>()(window, track, setupValue3, setupValue2, channel, setupByte0);
}

// TrackRecord(0x90, 5, 60, 64) packs to 0x3C400590: data1 is the top byte.
DWORD QueueEvent(HWND window, DWORD trackRecord, WORD track) {
    return Entry<OrdQueueEvent>()(window, trackRecord, track);
}

DWORD QueueConductor(HWND window, DWORD conductorRecord) {
    return Entry<OrdQueueConductor>()(window, conductorRecord);
}

// Adjacent BYTE arguments convert silently, so a swapped pair would still compile.
DWORD StartPlay(HWND window, WORD word2, WORD word3, BYTE byte4, BYTE byte5, WORD word6,
                BYTE beatsPerBar, BYTE clocksPerBeat, BYTE tempo, WORD word10, WORD word11,
                WORD word12, WORD word13, WORD word14) {
    return Entry<OrdStartPlay>()(window, word2, word3, byte4, byte5, word6, beatsPerBar,
                                 clocksPerBeat, tempo, word10, word11, word12, word13, word14);
}
