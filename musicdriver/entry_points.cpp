// The 22 entry points of K3_MULTI.DLL and the ordinal table through which the program finds
// them. Fourteen are the calls the program makes; the other eight are resolved and never called,
// and answer 0.
//
// What the program passes beyond the records is ours to interpret, and we take only what is
// musically sound:
// - SetupTrack: the records already carry their channel in the status byte, so the channel byte,
//   the two signed setup values and setup byte 0 are all ignored; applying a guess at their
//   meaning would change what the song's data says.
// - StartPlay: the 7th, 8th and 9th arguments (4, 24, 100 from the program) are the meter and
//   tempo that hold until the conductor queue says otherwise: 4 beats to the measure, 24 MIDI
//   clocks to the beat, 100 quarter notes a minute (a tempo of 0 means 100). The others are
//   ignored.
// - The five window messages the program registers are never sent: the program handles none.
#include "common/error_codes.h"
#include "driver.h"
#include "driver/driver_abi.h"
#include "kernel/module_table.h"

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

DWORD ShutdownDriver() {
    TheDriver().reset();
    return 0;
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
                BYTE bpm, WORD, WORD, WORD, WORD, WORD) {
    k3::Driver* d = Existing();
    if (d == nullptr || !d->DeviceOpen()) {
        return MAKELONG(ErrorNoMidiDevice, 0);
    }
    const k3::StartSettings settings{static_cast<uint8_t>(bpm == 0 ? 100 : bpm), beatsPerBar,
                                     clocksPerBeat};
    // Refused only when the driver serves another window.
    return d->StartPlay(window, settings) ? Yes : MAKELONG(ErrorDriverInUse, 0);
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

template <typename F> FARPROC Entry(F function) {
    return reinterpret_cast<FARPROC>(function);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const Win16OrdinalEntry Win16OrdinalTable[] = {
    {OrdDetachClient, "DetachClient", Entry(&DetachClient)},
    {OrdAttachClient, "AttachClient", Entry(&AttachClient)},
    {OrdStartPlay, "StartPlay", Entry(&StartPlay)},
    {OrdStopPlay, "StopPlay", Entry(&StopPlay)},
    {5, "Unused5", Entry(&Unused)},
    {6, "Unused6", Entry(&Unused)},
    {OrdEventQueueFull, "EventQueueFull", Entry(&EventQueueFull)},
    {OrdQueueEvent, "QueueEvent", Entry(&QueueEvent)},
    {OrdOpenDevice, "OpenDevice", Entry(&OpenDevice)},
    {OrdConductorQueueFull, "ConductorQueueFull", Entry(&ConductorQueueFull)},
    {OrdQueueConductor, "QueueConductor", Entry(&QueueConductor)},
    {OrdIsSongOver, "IsSongOver", Entry(&IsSongOver)},
    {13, "Unused13", Entry(&Unused)},
    {14, "Unused14", Entry(&Unused)},
    {OrdSetupTrack, "SetupTrack", Entry(&SetupTrack)},
    {16, "Unused16", Entry(&Unused)},
    {17, "Unused17", Entry(&Unused)},
    {18, "Unused18", Entry(&Unused)},
    {OrdStartupQuery, "StartupQuery", Entry(&StartupQuery)},
    {OrdInitDriver, "InitDriver", Entry(&InitDriver)},
    {OrdShutdownDriver, "ShutdownDriver", Entry(&ShutdownDriver)},
    {22, "Unused22", Entry(&Unused)},
    {0, nullptr, nullptr},
};

// The table must hold the shapes that the program calls through.
static_assert(sizeof(Win16OrdinalTable) / sizeof(Win16OrdinalTable[0]) == EntryPointCount + 1);
namespace {
[[maybe_unused]] constexpr QueueEventProc CheckQueueEvent = &QueueEvent;
[[maybe_unused]] constexpr QueueConductorProc CheckQueueConductor = &QueueConductor;
[[maybe_unused]] constexpr SetupTrackProc CheckSetupTrack = &SetupTrack;
[[maybe_unused]] constexpr StartPlayProc CheckStartPlay = &StartPlay;
[[maybe_unused]] constexpr WindowProc CheckWindow = &IsSongOver;
[[maybe_unused]] constexpr NoArgumentsProc CheckNoArguments = &OpenDevice;
} // namespace
