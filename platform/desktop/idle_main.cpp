// kadenzo-idle: the session's idle timer. See man kadenzo-idle.
#include "desktop/idle_timer.h"
#include "kernel/host.h"
#include "log/problem_log.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr char Usage[] =
    "Usage: kadenzo-idle [--help | --version]\n"
    "Starts the screen saver named by SCRNSAVE.EXE in [boot] of SYSTEM.INI with /s when the\n"
    "X session has had no input for ScreenSaveTimeOut seconds ([windows] of WIN.INI, while\n"
    "ScreenSaveActive=1), as Windows did. One runs per display; SIGTERM ends it.\n"
    "The Windows root is $KADENZO_ROOT, or ~/.local/share/kadenzo.\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("kadenzo-idle %s\n", KADENZO_VERSION);
            return 0;
        }
        kadenzo::SayProblem("kadenzo-idle: unknown argument %s; see kadenzo-idle --help\n",
                            argv[i]);
        return 2;
    }
    // Started with the session, so nobody reads its terminal: what goes wrong is kept in the log.
    kadenzo::OpenProblemLog("kadenzo-idle");
    if (!win16::StartKernel()) {
        return 1;
    }
    return win16::RunIdleTimer();
}
