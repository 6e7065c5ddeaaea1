// kadenzo-idle: the session's idle timer. See man kadenzo-idle.
#include "idle/idle_timer.h"
#include "kernel/host.h"
#include "log/problem_log.h"
#include "program_options.h"

namespace {

constexpr char Usage[] =
    "Usage: kadenzo-idle [--help | --version]\n"
    "Starts the screen saver named by SCRNSAVE.EXE in [boot] of SYSTEM.INI with /s when the\n"
    "session has had no input for ScreenSaveTimeOut seconds ([windows] of WIN.INI, while\n"
    "ScreenSaveActive=1), as Windows did. The idle time comes from the X server\n"
    "(MIT-SCREEN-SAVER) or, on Wayland, from the compositor (ext-idle-notify-v1,\n"
    "org_kde_kwin_idle, or mutter's IdleMonitor). One runs per session; SIGTERM ends it.\n"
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
