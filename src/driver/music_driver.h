// The program's link to the music driver library: its module handle, its 22 entry points, the
// calls through them, and binding and release.
#pragma once

#include "common/error_codes.h"
#include "common/text_buffer.h"
#include "driver/driver_abi.h"
#include "win16types.h"

extern char DriverFolder[TextBufferSize];
extern HINSTANCE DriverLibrary;
extern FARPROC DriverEntryPoints[driver_abi::EntryPointCount + 1]; // index = ordinal; 0 unused
extern ErrorCode LastError;

void BindDriver();
void ReleaseDriver();

// Calls through the resolved entry points, with the shapes of driver_abi.h.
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
DWORD StartPlay(HWND window, WORD a2, WORD a3, BYTE a4, BYTE a5, WORD a6, BYTE a7, BYTE a8,
                BYTE a9, WORD a10, WORD a11, WORD a12, WORD a13, WORD a14);
DWORD IsSongOver(HWND window);
DWORD StopPlay(HWND window);
