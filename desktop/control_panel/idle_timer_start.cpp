/*
 * Turns the session's idle timer on and off and reports its state, by one of two mechanisms. The
 * state, start and stop calls each ask UserUnitThere afresh: when the unit is known, systemctl
 * does the work through Run; otherwise the autostart file stands for "starts with the session" and
 * the timer process is started or signalled directly. Nothing is cached between calls, so each
 * answer reflects the system at that moment.
 */
#include "control_panel/idle_timer_start.h"
#include "idle/x_session.h"
#include "kernel/output_file.h"
#include "kernel/root.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace win16 {
namespace {

constexpr const char* Unit = "kadenzo-idle.service";
constexpr const char* EntryName = "kadenzo-idle.desktop";

// Runs a program found on PATH with its output discarded, and waits for it: its exit status, or
// -1 when it cannot be started.
int Run(std::vector<std::string> arguments) {
    // The pointers lead into the strings of arguments, this function's own copy, so that vector
    // must not change before the spawn. The closing null marks the end of the list for
    // posix_spawnp.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return -1;
    }
    int status = 0;
    // A signal that interrupts the wait must not be taken for the child's end, so the wait is
    // repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal has no exit status and gives -1 too, so a caller that compares
    // with 0 sees a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Systemctl(const char* verb, bool now = false) {
    std::vector<std::string> arguments{"systemctl", "--user", verb};
    if (now) {
        arguments.push_back("--now");
    }
    arguments.push_back(Unit);
    return Run(arguments);
}

// A user manager that answers and knows our unit.
bool UserUnitThere() {
    // The first call tests the manager and the second the unit; systemctl cat is not run when no
    // manager answers.
    return Run({"systemctl", "--user", "show-environment"}) == 0 && Systemctl("cat") == 0;
}

std::string AutostartEntry() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset: with HOME=/home/u the entry is then
    // /home/u/.config/autostart/kadenzo-idle.desktop.
    std::string folder = config && *config ? config : std::string(home ? home : "") + "/.config";
    return folder + "/autostart/" + EntryName;
}

// kadenzo-idle beside this program (the folder the kernel was told, else our own).
std::string IdleProgram() {
    std::string folder = ProgramDirectory();
    if (folder.empty()) {
        char path[PATH_MAX];
        ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (length > 0) {
            // readlink writes no closing null, so the length it returns bounds the string. Cutting
            // at the last slash turns /usr/bin/name into /usr/bin.
            folder = std::string(path, static_cast<std::size_t>(length));
            folder = folder.substr(0, folder.find_last_of('/'));
        }
    }
    return folder + "/kadenzo-idle";
}

// Returns false in every case, so a caller can report and return in one expression; a null why
// drops the text.
bool Fail(std::string* why, std::string text) {
    if (why) {
        *why = std::move(text);
    }
    return false;
}

} // namespace

IdleTimerState IdleTimerNow() {
    IdleTimerState state;
    state.running = IdleTimerOnDisplay() != 0;
    state.userUnit = UserUnitThere();
    std::error_code error;
    // With the error code given, exists does not throw; a path that cannot be examined counts as
    // no entry.
    state.withSession = state.userUnit ? Systemctl("is-enabled") == 0
                                       : std::filesystem::exists(AutostartEntry(), error);
    return state;
}

bool StartIdleTimer(std::string* why) {
    if (UserUnitThere()) {
        // With the unit there, a failure is final: the autostart entry is not tried instead, so
        // the two mechanisms are not mixed.
        return Systemctl("enable", true) == 0 ||
               Fail(why, "systemctl --user enable --now kadenzo-idle.service failed");
    }
    const std::string program = IdleProgram();
    if (::access(program.c_str(), X_OK) != 0) {
        return Fail(why, program + " cannot be started: " + std::strerror(errno));
    }
    const std::string entry = AutostartEntry();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(entry).parent_path(), error);
    const std::string text = "[Desktop Entry]\nType=Application\nName=Kadenzo idle timer\n"
                             "Comment=Starts the Kadenzo screen saver when the session is idle\n"
                             "Exec=" +
                             program + "\nNoDisplay=true\nTerminal=false\n";
    std::string problem;
    if (!WriteWholeFile(entry, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                        problem)) {
        return Fail(why, problem);
    }
    // The entry is already written here, so a timer that runs but did not start with the session
    // gains that, and no second one is spawned.
    if (IdleTimerOnDisplay() != 0) {
        return true;
    }
    // Now as well, in a session of its own, so that it outlives this dialog.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(failed) below.
    int failed = ::posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 || Fail(why, program + " cannot be started: " + std::strerror(failed));
}

bool StopIdleTimer(std::string* why) {
    if (UserUnitThere()) {
        return Systemctl("disable", true) == 0 ||
               Fail(why, "systemctl --user disable --now kadenzo-idle.service failed");
    }
    std::error_code error;
    // An entry that is already absent is no error to remove, so stopping twice succeeds.
    std::filesystem::remove(AutostartEntry(), error);
    if (error) {
        return Fail(why, "cannot remove " + AutostartEntry() + ": " + error.message());
    }
    // Only a positive value may reach kill, where zero or a negative number would address a group
    // of processes.
    if (long pid = IdleTimerOnDisplay(); pid > 0) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    return true;
}

std::string IdleTimerText(const IdleTimerState& state) {
    std::string text = state.running ? "The idle timer runs" : "The idle timer does not run";
    text += state.withSession ? " and starts with the session." : "";
    // Running without the session gives "The idle timer runs, but not with the session."; neither
    // gives "The idle timer does not run."
    if (!state.withSession) {
        text += state.running ? ", but not with the session." : ".";
    }
    return text;
}

} // namespace win16
