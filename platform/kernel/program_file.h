// What kind of program file WinExec was given, and which host program runs it.
#pragma once

#include "kernel/saver_file.h"

#include <optional>
#include <string>
#include <vector>

namespace win16 {

enum class ProgramKind {
    HostExecutable, // an ELF file or a "#!" script that may be executed: it runs itself
    HostedSaver,    // an NE file naming the host program that runs it
    Unusable,       // anything else, including an NE file whose host is missing or broken
};

struct ProgramFile {
    ProgramKind kind = ProgramKind::Unusable;
    std::string runner;                 // the host program to start
    std::vector<std::string> arguments; // HostedSaver: stored, they come first
    CallerArguments callerArguments = CallerArguments::Passed;
    std::string hackName;   // HostedSaver: made for this installed hack, or empty
    std::string ownProgram; // HostedSaver: one of Kadenzo's own, running this program, or empty
};

ProgramFile IdentifyProgram(const std::string& hostPath);

// What a saver file of ours says (kind HostedSaver, the host path as stored), whether or not its
// host program is there; nullopt for any other file.
std::optional<ProgramFile> ReadSaverFileFields(const std::string& hostPath);

} // namespace win16
