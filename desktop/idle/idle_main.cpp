// kadenzo-idle: the session's idle timer. See man kadenzo-idle.
#include "idle/idle_timer.h"
#include "kernel/host.h"
#include "log/problem_log.h"
#include "program_options.h"

namespace {

constexpr char Usage[] =
    "Usage: kadenzo-idle [--help | --version]\n"
    "Starts the screen saver named by SCRNSAVE.EXE in [boot] of SYSTEM.INI with /s when the\n"
    "X session has had no input for ScreenSaveTimeOut seconds ([windows] of WIN.INI, while\n"
    "ScreenSaveActive=1), as Windows did. One runs per display; SIGTERM ends it.\n"
    "The Windows root is $KADENZO_ROOT, or ~/.local/share/kadenzo.\n";

} // namespace

int main(int argc, char** argv) {
    if (auto status =
            win16::AnswerProgramOptions(argc, argv, "kadenzo-idle", KADENZO_VERSION, Usage)) {
        return *status;
    }
    // Started with the session, so nobody reads its terminal: what goes wrong is kept in the log.
    kadenzo::OpenProblemLog("kadenzo-idle");
    if (!win16::StartKernel()) {
        return 1;
    }
    return win16::RunIdleTimer();
}
