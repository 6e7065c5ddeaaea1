// Finding, loading and releasing the music driver library.
#include "driver/music_driver.h"

#include "k3/control_ini.h"
#include "k3/k3_ini.h"
#include "scrnsave/scrnsave.h"
#include "win16.h"

#include <cstdio>

char DriverFolder[TextBufferSize];
HINSTANCE DriverLibrary;
ErrorCode LastError;

void GiveUp(ErrorCode code) {
    LastError = code;
}

namespace {

// LoadLibrary answers below this with an error number instead of a module handle.
constexpr HINSTANCE FirstModuleHandle = 32;
// The folder and a file name of up to 89 characters each, and the NUL.
constexpr std::size_t DriverPathSize = 2 * (TextBufferSize - 1) + 1;

// The binding failed before the driver could say anything itself: the user learns which file
// and which setting, as the saver plays nothing from here on.
void ReportBindingProblem(const char* file, const char* setting, const char* problem) {
    char line[3 * DriverPathSize + 512];
    std::snprintf(line, sizeof line, "%s: the music driver's %s (%s) %s; no music plays\n",
                  szAppName, file, setting, problem);
    OutputDebugString(line);
}

// What stands at the path, and what to do: the installation's own files are put back by
// `kadenzo-ini prepare`, which never replaces a file of the user's.
const char* OpenProblem(const OFSTRUCT& result) {
    return result.nErrCode == 2 || result.nErrCode == 3
               ? "is no file there (nothing of that name, or a folder, a FIFO or a device); "
                 "kadenzo-ini prepare puts back what the installation provides"
               : "cannot be read (access is denied); make it readable for you";
}

[[nodiscard]] bool ResolveEntryPoints() {
    bool complete = true;
    for (UINT ordinal = 1; ordinal <= driver_abi::EntryPointCount; ++ordinal) {
        DriverEntryPoints[ordinal] = GetProcAddress(DriverLibrary, ordinal);
        if (DriverEntryPoints[ordinal] == nullptr) {
            complete = false;
        }
    }
    return complete;
}

void ForgetEntryPoints() {
    for (FARPROC& entry : DriverEntryPoints) {
        entry = nullptr;
    }
}

} // namespace

bool LoadDriver() {
    GetPrivateProfileString(control_ini::Section, control_ini::ProductFolderKey,
                            control_ini::DefaultProductFolder, DriverFolder,
                            static_cast<int>(TextBufferSize), control_ini::File);
    for (const char* name : driver_abi::WindowMessageNames) {
        RegisterWindowMessage(name);
    }

    char path[DriverPathSize];
    lstrcpy(path, DriverFolder);
    lstrcat(path, k3_ini::File);
    OFSTRUCT settings{};
    HFILE file = OpenFile(path, &settings, OF_READ);
    if (file == HFILE_ERROR) {
        ReportBindingProblem(path, "in KadenzoPath of CONTROL.INI", OpenProblem(settings));
        GiveUp(ErrorNoIniFile);
        return false;
    }
    _lclose(file);

    char libraryName[TextBufferSize];
    GetPrivateProfileString(k3_ini::Section, k3_ini::DriverLibraryKey, k3_ini::DefaultDriverLibrary,
                            libraryName, static_cast<int>(TextBufferSize), settings.szPathName);
    lstrcpy(path, DriverFolder);
    lstrcat(path, libraryName);
    OFSTRUCT library{};
    if (OpenFile(path, &library, OF_EXIST) == HFILE_ERROR) {
        ReportBindingProblem(path, "MIDIDLL of K3.INI", OpenProblem(library));
        GiveUp(ErrorNoDriverLibrary);
        return false;
    }
    DriverLibrary = LoadLibrary(path);
    if (DriverLibrary < FirstModuleHandle) {
        ReportBindingProblem(path, "MIDIDLL of K3.INI", "is no driver library that loads here");
        GiveUp(ErrorNoDriverLibrary);
        return false;
    }
    // A library that lacks one of the entry points would be called through a null address
    // later; it is no driver, and is refused like a file that does not load.
    if (!ResolveEntryPoints()) {
        ReportBindingProblem(path, "MIDIDLL of K3.INI", "lacks some of the 22 entry points");
        FreeLibrary(DriverLibrary);
        DriverLibrary = 0;
        ForgetEntryPoints();
        GiveUp(ErrorNoDriverLibrary);
        return false;
    }

    InitDriver();
    StartupQuery();
    if (HIWORD(OpenDevice()) == 0) {
        // The driver has said why (a SoundFont it cannot read, say); a second line about "no
        // device" would only send the user looking elsewhere.
        GiveUp(ErrorNoMidiDevice);
        return false;
    }
    return true;
}

void UnloadDriver() {
    if (DriverLibrary >= FirstModuleHandle) {
        ShutdownDriver();
        FreeLibrary(DriverLibrary);
        // The handle is spent; a second release must not free it again.
        DriverLibrary = 0;
        ForgetEntryPoints();
    }
}
