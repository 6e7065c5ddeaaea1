// WinExec: the command line is split at blanks into the program and its arguments, and the
// program is started with posix_spawn, never through a shell, so that shell syntax in a
// setting or in a saver file's stored arguments is only ever an argument. The caller does not wait;
// kernel/started_programs.cpp keeps the child and its end.
#include "kernel/descendant_watch.h"
#include "kernel/dos_errors.h"
#include "kernel/hack_runner.h"
#include "kernel/host.h"
#include "kernel/inheritance.h"
#include "kernel/kernel.h"
#include "kernel/program_file.h"
#include "kernel/root.h"
#include "kernel/started_programs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace win16 {
namespace {

std::vector<std::string> SplitAtBlanks(const char* commandLine) {
    std::vector<std::string> words;
    const char* at = commandLine;
    while (*at) {
        while (*at == ' ' || *at == '\t') {
            ++at;
        }
        const char* end = at;
        while (*end && *end != ' ' && *end != '\t') {
            ++end;
        }
        if (end > at) {
            words.emplace_back(at, end);
        }
        at = end;
    }
    return words;
}

bool Names(const char* variable, const std::string& name) {
    return std::strncmp(variable, name.c_str(), name.size()) == 0 && variable[name.size()] == '=';
}

// The child sees the parent's environment with every variable of the inheritance table in place of
// the parent's own: the Windows root, so a program of ours started this way works on the same
// drives, what the saver and the driver tell a companion, and the number of each descriptor it
// inherits.
std::vector<std::string> ChildEnvironment(const std::vector<InheritedVariable>& inherited) {
    std::vector<std::string> variables;
    for (char** variable = environ; variable && *variable; ++variable) {
        const bool set =
            std::any_of(inherited.begin(), inherited.end(),
                        [&](const InheritedVariable& v) { return Names(*variable, v.name); });
        if (!set) {
            variables.emplace_back(*variable);
        }
    }
    for (const InheritedVariable& v : inherited) {
        if (v.value) {
            variables.push_back(v.name + "=" + *v.value);
        }
    }
    return variables;
}

// Keeps the inherited descriptors open in the child, under their own numbers (a dup2 onto itself
// clears close-on-exec there alone), and closes every other one above standard error.
void CloseAllBut(posix_spawn_file_actions_t& actions,
                 const std::vector<InheritedDescriptor>& inherited) {
    int highest = STDERR_FILENO;
    for (const InheritedDescriptor& d : inherited) {
        posix_spawn_file_actions_adddup2(&actions, d.fd, d.fd);
        highest = std::max(highest, d.fd);
    }
    for (int fd = STDERR_FILENO + 1; fd < highest; ++fd) {
        if (std::none_of(inherited.begin(), inherited.end(),
                         [&](const InheritedDescriptor& d) { return d.fd == fd; })) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace
} // namespace win16

extern "C" {

UINT WinExec(const char* cmdLine, UINT /*cmdShow: the host program shows its own windows*/) {
    using namespace win16;
    std::vector<std::string> words = SplitAtBlanks(cmdLine ? cmdLine : "");
    if (words.empty()) {
        return dos_error::FileNotFound;
    }
    std::optional<FoundFile> program = FindFile(words[0].c_str());
    if (!program) {
        return dos_error::FileNotFound;
    }
    ProgramFile file = IdentifyProgram(program->hostPath);
    if (file.kind == ProgramKind::Unusable) {
        return dos_error::BadFormat;
    }
    // A saver file's stored arguments come first, as its maker wrote them; the caller's follow
    // unless the file says its host program would not understand them.
    std::vector<std::string> arguments{file.runner};
    arguments.insert(arguments.end(), file.arguments.begin(), file.arguments.end());
    if (file.callerArguments == CallerArguments::Passed) {
        arguments.insert(arguments.end(), words.begin() + 1, words.end());
    }
    // A hack's picture may need a program of ours between it and the screen.
    if (const std::string through = HackRunner(); !file.hackName.empty() && !through.empty()) {
        arguments.insert(arguments.begin(), through);
        file.runner = through;
    }
    std::vector<char*> argv = Pointers(arguments);
    const Inheritance inheritance = CurrentInheritance();
    std::vector<std::string> environment = ChildEnvironment(inheritance.variables);
    std::vector<char*> envp = Pointers(environment);

    // The child starts with every signal at its default and none blocked, whatever this process
    // has set up for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // In a process group of its own, so that whatever it starts in turn (a script's programs)
    // can be ended with it; see EndStartedPrograms.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    // It inherits standard input, output and error and what it is handed (InheritDescriptor), and
    // nothing else. Our own descriptors are all close-on-exec, but the libraries under us (the X
    // connection, the audio server's) are not ours to vouch for, and a companion that outlives the
    // saver must hold none of them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    CloseAllBut(actions, inheritance.descriptors);
    pid_t child = 0;
    int error =
        ::posix_spawn(&child, file.runner.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return error == ENOENT                      ? dos_error::FileNotFound
               : error == ENOMEM || error == EAGAIN ? dos_error::OutOfMemory
                                                    : dos_error::BadFormat;
    }
    TellDescendantWatch(child);
    return AdoptStartedProgram(child,
                               file.hackName.empty() ? StartedKind::Program : StartedKind::Hack);
}

} // extern "C"
