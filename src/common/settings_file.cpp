/*
 * Builds one message from the reason the kernel gives for CONTROL.INI, and picks the remedy by
 * matching the wording of that reason.
 */
#include "common/settings_file.h"

#include "k3/control_ini.h"
#include "kernel/host.h"

std::string SettingsFileProblem(bool missingCounts) {
    const std::string why = win16::ProfileReadProblem(control_ini::File);
    // Compared as text, so a reworded reason in the kernel would fall through to the last remedy.
    if (why.empty() || (why == "does not exist" && !missingCounts)) {
        return {};
    }
    const std::string dosPath = std::string("C:\\WINDOWS\\") + control_ini::File;
    // Without a host path the message shows the DOS path instead.
    const std::string host = win16::DosToHostPath(dosPath.c_str()).value_or(dosPath);
    const std::string head = std::string(control_ini::File) + " (" + host + ") " + why;
    if (why == "does not exist") {
        return head + ": no song is chosen, so the saver plays nothing; choose a song and a "
                      "companion in setup (kadenzo-saver /c), which writes it";
    }
    const std::string line =
        head + ": the saver plays nothing and setup can neither show nor store your choices; ";
    // rfind from position 0 tests the prefix only, so details may follow these words.
    if (why.rfind("cannot be read", 0) == 0) {
        return line + "make it readable and writable for you (chmod u+rw " + host + ")";
    }
    return line + "move it out of the way, then choose a song and a companion in setup "
                  "(kadenzo-saver /c), which writes it anew";
}
