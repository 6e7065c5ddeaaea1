// kadenzo-check: what would go wrong if the saver started now, and what to do, one line each.
// `kadenzo-saver --check` runs it. It needs no display and changes nothing.
#include "checks.h"

#include "kernel/host.h"
#include "scrnsave/scrnsave.h"
#include "win16.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("Usage: kadenzo-saver --check\n"
                   "Checks the settings the saver will meet at its next start: CONTROL.INI and\n"
                   "K3.INI, the song and each playlist entry, the companion, the music driver and\n"
                   "its SoundFont, and where the sound goes. One line each; the last says\n"
                   "\"ready\" (exit 0) or how many things to mend (exit 1).\n",
                   stdout);
        return 0;
    }
    if (!win16::StartKernel()) {
        return 1;
    }
    win16::RegisterModuleResources(ProgramResources);
    LoadString(hMainInstance, idsAppName, szAppName, sizeof szAppName);
    // What the program's own code says on its road (a driver library that is missing, say) is
    // what a check reports.
    win16::SetDebugOutput(win16::DebugOutputToProblemLog);

    unsigned problems = 0;
    auto show = [&](const std::vector<check::Finding>& found) {
        for (const check::Finding& f : found) {
            std::printf("%s %s\n", f.holds ? "ok  " : "FIX ", f.text.c_str());
            problems += f.holds ? 0 : 1;
        }
    };
    // The song and the companion are read from CONTROL.INI: when it cannot be read, that one
    // cause is said once, not again as "nothing chosen".
    const unsigned beforeSettings = problems;
    show(check::CheckSettings());
    if (problems == beforeSettings) {
        show(check::CheckSong());
        show(check::CheckCompanion());
    }
    const unsigned before = problems;
    show(check::CheckDriver());
    // Where the sound goes is the driver's to say; without one nothing plays anywhere.
    if (problems == before) {
        show(check::CheckSound());
    }
    if (problems == 0) {
        std::puts("ready");
    } else {
        std::printf("not ready: %u thing%s to mend\n", problems, problems == 1 ? "" : "s");
    }
    return std::fflush(stdout) == 0 && problems == 0 ? 0 : 1;
}
