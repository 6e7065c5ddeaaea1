// The program's link to the music driver library: its module handle, its 22 entry points, the
// calls through them, the window it serves, and loading and unloading the library.
#pragma once

#include "common/error_codes.h"
#include "common/text_buffer.h"
#include "k3/driver_abi.h"
#include "win16types.h"

extern char DriverFolder[TextBufferSize];
extern HINSTANCE DriverLibrary;
extern FARPROC DriverEntryPoints[driver_abi::EntryPointCount + 1]; // index = ordinal; 0 unused
extern ErrorCode LastError;
// How binding, a song's start and a tick give up: the code is kept in LastError, never shown.
void GiveUp(ErrorCode code);
// The saver's window: the driver's one client, named by every call that takes a window. The
// shell sets it as its window is made, and owns it.
extern HWND SaverWindow;

// Finds the driver library named in K3.INI, resolves its entry points and opens its device;
// false with LastError set when any of that fails. Starting the first song is playback's part
// (BindDriver).
[[nodiscard]] bool LoadDriver();
// Shuts the driver down and frees the library, if one is loaded; a second call does nothing.
void UnloadDriver();

// Calls through the resolved entry points, with the shapes of k3/driver_abi.h.
DWORD InitDriver();
DWORD StartupQuery();
DWORD OpenDevice();
DWORD ShutdownDriver();
DWORD AttachClient(HWND window);
DWORD DetachClient(HWND window);
DWORD SetupTrack(HWND window, BYTE track, BYTE setupValue3, BYTE setupValue2, BYTE channel,
                 BYTE setupByte0);
DWORD EventQueueFull();
DWORD ConductorQueueFull();
DWORD QueueEvent(HWND window, DWORD trackRecord, WORD track);
DWORD QueueConductor(HWND window, DWORD conductorRecord);
DWORD StartPlay(HWND window, WORD word2, WORD word3, BYTE byte4, BYTE byte5, WORD word6,
                BYTE beatsPerBar, BYTE clocksPerBeat, BYTE tempo, WORD word10, WORD word11,
                WORD word12, WORD word13, WORD word14);
DWORD IsSongOver(HWND window);
DWORD StopPlay(HWND window);
