#include "companion_program.h"

#include "fed_picture.h"
#include "log/problem_log.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace companion {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
pid_t startedBy = 0;
const char* programName = "kadenzo-companion";

void RequestStop(int) {
    stopRequested = 1;
}

bool IsRunArgument(const char* arg) {
    return (arg[0] == '-' || arg[0] == '/') && (arg[1] == 's' || arg[1] == 'S') && arg[2] == 0;
}

} // namespace

Start BeginRun(int argc, char** argv, const Names& names) {
    programName = names.program;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(names.usage, stdout);
        return {0, {}, {}};
    }
    if (argc != 2 || !IsRunArgument(argv[1])) {
        kadenzo::SayProblem("%s: %s; try --help\n", names.program,
                            argc < 2 ? "it runs with -s (or /s)"
                                     : "its one argument is -s (or /s)");
        return {2, {}, {}};
    }

    // A saver started by the desktop has nobody at its terminal, and neither has its companion.
    kadenzo::OpenProblemLog(names.program);
    startedBy = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGHUP, RequestStop);
    if (getppid() != startedBy) {
        return {0, {}, {}}; // the saver ended before we could watch for it
    }

    // The saver's screen is not a window we can draw in (a Wayland session): it hands down a
    // picture feed instead, and any DISPLAY we see is not where our picture goes.
    if (std::optional<int> feed = PictureFeedDescriptor()) {
        return {{}, {}, feed};
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        // Started by a saver of ours (the Windows layer hands its programs KADENZO_ROOT), in a
        // session without any display: the saver has already said that it runs without a
        // window, and there is nothing to draw on, so there is nothing more to say.
        if (const char* root = std::getenv("KADENZO_ROOT"); root != nullptr && *root != 0) {
            return {0, {}, {}};
        }
        NoDisplay("DISPLAY is not set");
    }
    if (const char* host = std::getenv(win16::HostWindowVariable); host != nullptr && *host != 0) {
        std::optional<win16::HostWindowId> id = win16::ParseHostWindowId(host);
        if (!id) {
            kadenzo::SayProblem("%s: XSCREENSAVER_WINDOW=\"%s\" is not a window id\n",
                                names.program, host);
            return {2, {}, {}};
        }
        return {{}, id, {}};
    }
    return {};
}

bool StopWanted() {
    // Ends with the saver: a signal, or the parent gone (we were handed to another parent).
    return stopRequested || (startedBy > 1 && getppid() != startedBy);
}

void NoDisplay(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kadenzo::SayProblem("%s: cannot open the display (%s). It draws on an X display; "
                        "set DISPLAY or run it under xvfb-run.\n",
                        programName, text);
    std::exit(1);
}

// Once the picture is up, a fatal X I/O error means the display itself went away, as when the X
// server ends with the session or xvfb-run stops its server after the saver has ended. Nothing
// is left to draw on and nothing for the user to do, so the companion ends without a word.
void DisplayGone() {
    std::_Exit(0);
}

const char* ProgramName() {
    return programName;
}

} // namespace companion
