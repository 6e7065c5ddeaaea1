// Calls into the music driver through the entry points resolved by ordinal at binding.
#include "driver/music_driver.h"

FARPROC DriverEntryPoints[driver_abi::EntryPointCount + 1];

namespace {

template <typename Proc> Proc Entry(UINT ordinal) {
    return reinterpret_cast<Proc>(DriverEntryPoints[ordinal]);
}

DWORD CallNoArguments(UINT ordinal) { return Entry<driver_abi::NoArgumentsProc>(ordinal)(); }
DWORD CallWithWindow(UINT ordinal, HWND window) {
    return Entry<driver_abi::WindowProc>(ordinal)(window);
}

} // namespace

using namespace driver_abi;

DWORD InitDriver() { return CallNoArguments(OrdInitDriver); }
DWORD StartupQuery() { return CallNoArguments(OrdStartupQuery); }
DWORD OpenDevice() { return CallNoArguments(OrdOpenDevice); }
DWORD ShutdownDriver() { return CallNoArguments(OrdShutdownDriver); }
DWORD EventQueueFull() { return CallNoArguments(OrdEventQueueFull); }
DWORD ConductorQueueFull() { return CallNoArguments(OrdConductorQueueFull); }
DWORD AttachClient(HWND window) { return CallWithWindow(OrdAttachClient, window); }
DWORD DetachClient(HWND window) { return CallWithWindow(OrdDetachClient, window); }
DWORD IsSongOver(HWND window) { return CallWithWindow(OrdIsSongOver, window); }
DWORD StopPlay(HWND window) { return CallWithWindow(OrdStopPlay, window); }

DWORD SetupTrack(HWND window, BYTE track, BYTE setupValue3, BYTE setupValue2, BYTE channel,
                 BYTE setupByte0) {
    return Entry<SetupTrackProc>(OrdSetupTrack)(window, track, setupValue3, setupValue2, channel,
                                                setupByte0);
}

DWORD QueueEvent(HWND window, DWORD trackRecord, WORD track) {
    return Entry<QueueEventProc>(OrdQueueEvent)(window, trackRecord, track);
}

DWORD QueueConductor(HWND window, DWORD conductorRecord) {
    return Entry<QueueConductorProc>(OrdQueueConductor)(window, conductorRecord);
}

DWORD StartPlay(HWND window, WORD a2, WORD a3, BYTE a4, BYTE a5, WORD a6, BYTE a7, BYTE a8,
                BYTE a9, WORD a10, WORD a11, WORD a12, WORD a13, WORD a14) {
    return Entry<StartPlayProc>(OrdStartPlay)(window, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11,
                                              a12, a13, a14);
}
