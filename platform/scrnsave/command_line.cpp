#include "kernel/kernel.h"
#include "scrnsave/saver_library.h"

namespace win16 {

SaverMode ParseSaverCommandLine(const char* text) {
    if (text == nullptr)
        return SaverMode::SetupUnowned;
    // Compared with their case, as Linux programs compare options.
    if (lstrcmp(text, "--help") == 0)
        return SaverMode::Help;
    if (lstrcmp(text, "--version") == 0)
        return SaverMode::Version;
    for (const char* run : {"/s", "-s", "s"})
        if (lstrcmpi(text, run) == 0)
            return SaverMode::Run;
    for (const char* setup : {"/c", "-c", "c"})
        if (lstrcmpi(text, setup) == 0)
            return SaverMode::SetupOwned;
    return SaverMode::SetupUnowned;
}

void PrintSaverHelp(std::FILE* to) {
    std::fputs(
        "Usage: kadenzo-saver [/s | /c]\n"
        "Kadenzo, a music screen saver: a black screen, a song from disk played through its\n"
        "music driver, and a companion screen saver drawing while the music plays.\n"
        "\n"
        "  /s, -s, s   run the saver; a key, a mouse button or a mouse movement ends it\n"
        "  /c, -c, c   open the setup dialog to choose the song and the companion\n"
        "              (any other argument, or none, opens it too, as on Windows)\n"
        "  --help      show this text\n"
        "  --version   show the version\n"
        "\n"
        "Settings live in C:\\WINDOWS\\CONTROL.INI of the Windows root: $KADENZO_ROOT, or\n"
        "~/.local/share/kadenzo. See kadenzo-saver(1).\n",
        to);
}

void PrintSaverVersion(std::FILE* to) {
    std::fputs("kadenzo-saver " KADENZO_VERSION "\n", to);
}

std::string JoinArguments(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

} // namespace win16
