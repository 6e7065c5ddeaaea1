/*
 * Writes the INI files of a test installation into the given root and links the driver library
 * into it; Installation says what to write, leave out or link.
 */
#include "driver_install.h"

#include <filesystem>

namespace testdriver {

std::string LibraryPath() {
    return KADENZO_TESTDRIVER_PATH;
}
std::string IncompleteLibraryPath() {
    return KADENZO_TESTDRIVER_INCOMPLETE_PATH;
}

void Install(const TempRoot& root, const Installation& how) {
    std::string control = "[Kadenzo]\n";
    if (how.kadenzoPath) {
        control += "KadenzoPath=" + *how.kadenzoPath + "\n";
    }
    if (how.screen) {
        control += "SCREEN=" + *how.screen + "\n";
    }
    if (how.song) {
        control += "SONG=" + *how.song + "\n";
    }
    root.WriteText("C:\\WINDOWS\\CONTROL.INI", control);
    root.MakeDirectory("C:\\KADENZO3");
    if (how.writeK3Ini) {
        std::string k3 = "[Kadenzo]\n";
        if (how.midiDll) {
            k3 += "MIDIDLL=" + *how.midiDll + "\n";
        }
        root.WriteText(how.k3IniFile.c_str(), k3);
    }
    if (!how.linkTo.empty()) {
        std::filesystem::path link = root.HostPath(how.libraryFile.c_str());
        // create_symlink fails when the name exists, so a link from an earlier Install goes first.
        // remove takes the link itself, not the library it points to.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(how.linkTo, link);
    }
}

} // namespace testdriver
