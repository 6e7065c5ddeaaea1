// The 22 entry points of K3_MULTI.DLL and the ordinal table through which the program finds
// them. Fourteen are the calls the program makes; the other eight are resolved and never called,
// and answer 0.
//
// What the program passes beyond the records is ours to interpret, and we take only what is
// musically sound:
// - SetupTrack: the records already carry their channel in the status byte, so the channel byte,
//   the two signed setup values and setup byte 0 are all ignored; applying a guess at their
//   meaning would change what the song's data says.
// - StartPlay: beatsPerBar, clocksPerBeat and tempo (4, 24, 100 from the program) are the meter
//   and tempo that hold until the conductor queue says otherwise: 4 beats to the measure, 24
//   MIDI clocks to the beat, 100 quarter notes a minute (a tempo of 0 means 100). The others are
//   ignored.
// - The five window messages the program registers are never sent: the program handles none.
#include "driver.h"
#include "k3/driver_abi.h"
#include "k3/driver_table.h"

#include <memory>

using namespace driver_abi;

namespace {

constexpr WORD DriverVersion = 0x0300;
constexpr DWORD Yes = MAKELONG(0, 1);

std::unique_ptr<k3::Driver>& TheDriver() {
    static std::unique_ptr<k3::Driver> driver;
    return driver;
}

k3::Driver* Existing() {
    return TheDriver().get();
}

k3::Driver& Made() {
    if (!TheDriver()) {
        TheDriver() = std::make_unique<k3::Driver>();
    }
    return *TheDriver();
}

DWORD Answer(bool yes) {
    return yes ? Yes : 0;
}

DWORD InitDriver() {
    Made();
    return Yes;
}

DWORD StartupQuery() {
    return MAKELONG(DriverVersion, 1);
}

DWORD OpenDevice() {
    return Answer(Made().OpenDevice());
}

// Yes when every output file was finished; 0 when one could not be (the driver said why).
DWORD ShutdownDriver() {
    const bool closed = !Existing() || Existing()->Shutdown();
    TheDriver().reset();
    return Answer(closed);
}

DWORD AttachClient(HWND window) {
    return Answer(Made().Attach(window));
}

DWORD DetachClient(HWND window) {
    if (k3::Driver* d = Existing()) {
        d->Detach(window);
    }
    return 0;
}

DWORD SetupTrack(HWND, BYTE, BYTE, BYTE, BYTE, BYTE) {
    return 0;
}

// With no open device the queues take nothing, so a caller that waits for room stops at once.
DWORD EventQueueFull() {
    k3::Driver* d = Existing();
    return d == nullptr || d->EventQueueFull() ? 1 : 0;
}

DWORD ConductorQueueFull() {
    k3::Driver* d = Existing();
    return d == nullptr || d->ConductorQueueFull() ? 1 : 0;
}

DWORD QueueEvent(HWND window, DWORD record, WORD track) {
    if (k3::Driver* d = Existing()) {
        d->QueueEvent(window, record, track);
    }
    return 0;
}

DWORD QueueConductor(HWND window, DWORD record) {
    if (k3::Driver* d = Existing()) {
        d->QueueConductor(window, record);
    }
    return 0;
}

DWORD StartPlay(HWND window, WORD, WORD, BYTE, BYTE, WORD, BYTE beatsPerBar, BYTE clocksPerBeat,
                BYTE tempo, WORD, WORD, WORD, WORD, WORD) {
    k3::Driver* d = Existing();
    if (d == nullptr || !d->DeviceOpen()) {
        return MAKELONG(FailureNoMidiDevice, 0);
    }
    const k3::StartSettings settings{static_cast<uint8_t>(tempo == 0 ? 100 : tempo), beatsPerBar,
                                     clocksPerBeat};
    // Refused only when the driver serves another window.
    return d->StartPlay(window, settings) ? Yes : MAKELONG(FailureDriverInUse, 0);
}

DWORD IsSongOver(HWND window) {
    k3::Driver* d = Existing();
    return Answer(d == nullptr || d->IsSongOver(window));
}

DWORD StopPlay(HWND window) {
    if (k3::Driver* d = Existing()) {
        d->StopPlay(window);
    }
    return 0;
}

DWORD Unused() {
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const Win16OrdinalEntry Win16OrdinalTable[] = {
    Entry<OrdDetachClient, WindowProc>("DetachClient", &DetachClient),
    Entry<OrdAttachClient, WindowProc>("AttachClient", &AttachClient),
    Entry<OrdStartPlay, StartPlayProc>("StartPlay", &StartPlay),
    Entry<OrdStopPlay, WindowProc>("StopPlay", &StopPlay),
    Entry<5, NoArgumentsProc>("Unused5", &Unused),
    Entry<6, NoArgumentsProc>("Unused6", &Unused),
    Entry<OrdEventQueueFull, NoArgumentsProc>("EventQueueFull", &EventQueueFull),
    Entry<OrdQueueEvent, QueueEventProc>("QueueEvent", &QueueEvent),
    Entry<OrdOpenDevice, NoArgumentsProc>("OpenDevice", &OpenDevice),
    Entry<OrdConductorQueueFull, NoArgumentsProc>("ConductorQueueFull", &ConductorQueueFull),
    Entry<OrdQueueConductor, QueueConductorProc>("QueueConductor", &QueueConductor),
    Entry<OrdIsSongOver, WindowProc>("IsSongOver", &IsSongOver),
    Entry<13, NoArgumentsProc>("Unused13", &Unused),
    Entry<14, NoArgumentsProc>("Unused14", &Unused),
    Entry<OrdSetupTrack, SetupTrackProc>("SetupTrack", &SetupTrack),
    Entry<16, NoArgumentsProc>("Unused16", &Unused),
    Entry<17, NoArgumentsProc>("Unused17", &Unused),
    Entry<18, NoArgumentsProc>("Unused18", &Unused),
    Entry<OrdStartupQuery, NoArgumentsProc>("StartupQuery", &StartupQuery),
    Entry<OrdInitDriver, NoArgumentsProc>("InitDriver", &InitDriver),
    Entry<OrdShutdownDriver, NoArgumentsProc>("ShutdownDriver", &ShutdownDriver),
    Entry<22, NoArgumentsProc>("Unused22", &Unused),
    {0, nullptr, nullptr},
};

// Every ordinal the program resolves has a row.
static_assert(sizeof(Win16OrdinalTable) / sizeof(Win16OrdinalTable[0]) == EntryPointCount + 1);
