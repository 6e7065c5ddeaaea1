#include "kernel/descendant_watch.h"
#include "kernel/host.h"
#include "log/problem_log.h"
#include "scrnsave/saver_library.h"
#include "user/backend.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace win16 {
namespace {

std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    std::string result(path, static_cast<std::size_t>(length));
    return result.substr(0, result.find_last_of('/'));
}

} // namespace

int ScreenSaverMain(int argc, char** argv) {
    SaverArguments arguments = ParseSaverArguments(argc, argv, std::getenv(HostWindowVariable));
    SaverMode mode = arguments.mode;
    // Answered before the root is touched: asking for help changes nothing on disk.
    if (mode == SaverMode::Help || mode == SaverMode::Version) {
        (mode == SaverMode::Help ? PrintSaverHelp : PrintSaverVersion)(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (mode == SaverMode::Check) {
        return RunSaverCheck(ExecutableFolder());
    }
    if (mode == SaverMode::End) {
        return EndRunningSaver();
    }
    // So is a saver framework's command line that cannot be followed.
    if (mode == SaverMode::BadArguments) {
        kadenzo::SayProblem("%s: %s\n", SaverResourceName, arguments.error.c_str());
        return 2;
    }
    // Before any thread runs: what a running saver starts ends with it, however the saver ends.
    if (mode == SaverMode::Run || mode == SaverMode::Hosted) {
        StartDescendantWatch();
    }
    // Started by the desktop, a saver has nobody at its terminal: every problem from here on is
    // also kept in the log, where the user can find it.
    kadenzo::OpenProblemLog("kadenzo-saver");
    // Before anything that a stop could cut in two: from here on every stop signal ends the run
    // through the message loop.
    InstallStopSignals();
    if (!StartKernel()) {
        return 1;
    }
    SetProgramDirectory(ExecutableFolder());
    RegisterModuleResources(ProgramResources);
    LoadString(hMainInstance, idsAppName, szAppName, sizeof szAppName);
    SetHostProgramNames(szAppName, SaverResourceName);
    if (!PrepareNewRoot()) {
        return 1;
    }
    // A stop that came while the root was prepared (which may wait a moment for another start
    // that prepares it) ends the run before any window or grab.
    if (StopSignal() != 0) {
        return 0;
    }
    switch (mode) {
    case SaverMode::Hosted:
        return RunHostedSaver(arguments);
    case SaverMode::Run:
        return RunScreenSaver();
    case SaverMode::SetupOwned:
        return RunSaverSetup(GetActiveWindow());
    case SaverMode::SetupUnowned:
    default:
        return RunSaverSetup(0);
    }
}

} // namespace win16
