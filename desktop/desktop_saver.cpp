/*
 * Decides how a saver file can serve as the desktop's saver, and starts it that way.
 * StartDesktopSaver looks up our own saver first, since DesktopRoleOf accepts a companion only
 * when there is one to show it.
 */
#include "desktop_saver.h"
#include "kernel/dos_errors.h"
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "savers/saver_file.h"
#include "scrnsave/scrnsave.h"
#include "user/user.h"

#include <cstdlib>
#include <vector>

namespace win16 {

DesktopRole DesktopRoleOf(const std::string& dosPath, const std::optional<std::string>& ourSaver) {
    std::optional<std::string> host = DosToHostPath(dosPath.c_str());
    if (!host) {
        return DesktopRole::Unusable;
    }
    switch (RoleOfSaverFile(*host)) {
    case SaverRole::Saver:
        return DesktopRole::Saver;
    case SaverRole::Companion:
        return ourSaver ? DesktopRole::Companion : DesktopRole::Unusable;
    case SaverRole::Unusable:
    default:
        return DesktopRole::Unusable;
    }
}

std::optional<std::string> OurSaverFile() {
    char windows[260];
    UINT length = GetWindowsDirectory(windows, sizeof windows);
    // A length that does not fit the buffer means the path was not delivered whole, so it is
    // treated like a failure.
    if (length == 0 || length >= sizeof windows) {
        return std::nullopt;
    }
    std::optional<std::vector<DosDirEntry>> entries = ListDosDirectory(windows);
    if (!entries) {
        return std::nullopt;
    }
    for (const DosDirEntry& entry : *entries) {
        if (entry.directory || !MatchesDosPattern(entry.name.c_str(), "*.SCR")) {
            continue;
        }
        std::string dosPath = std::string(windows) + "\\" + entry.name;
        std::optional<std::string> host = DosToHostPath(dosPath.c_str());
        // The first match in listing order wins; a file with no host path is passed over.
        if (host && RunsKadenzoSaver(IdentifyProgram(*host))) {
            return dosPath;
        }
    }
    return std::nullopt;
}

UINT StartDesktopSaver(const std::string& dosPath) {
    std::optional<std::string> ourSaver = OurSaverFile();
    switch (DesktopRoleOf(dosPath, ourSaver)) {
    case DesktopRole::Saver:
    case DesktopRole::Unusable: // WinExec says why, in its own error numbers
        // An unusable file is still tried, so that the caller gets an error code to explain.
        return WinExec((dosPath + " /s").c_str(), SW_SHOWNORMAL);
    case DesktopRole::Companion: {
        // Only the saver started here hears of it: the variable goes again at once.
        InheritVariable(CompanionOnlyVariable, dosPath);
        // ourSaver holds a value here, because DesktopRoleOf returns Companion only when it does.
        // The variable must be set before WinExec and is cleared whether or not the start
        // succeeded.
        UINT started = WinExec((*ourSaver + " /s").c_str(), SW_SHOWNORMAL);
        InheritVariable(CompanionOnlyVariable, std::nullopt);
        return started;
    }
    default:
        return dos_error::BadFormat;
    }
}

} // namespace win16
