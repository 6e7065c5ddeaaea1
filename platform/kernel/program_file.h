// What kind of program file WinExec was given, and which host program runs it.
#pragma once

#include <optional>
#include <string>

namespace win16 {

enum class ProgramKind {
    HostExecutable, // an ELF file that may be executed: it runs itself
    HostedSaver,    // an NE file naming the host program that runs it
    Unusable,       // anything else, including an NE file whose host is missing or broken
};

struct ProgramFile {
    ProgramKind kind = ProgramKind::Unusable;
    std::string runner; // the host program to start
};

ProgramFile IdentifyProgram(const std::string& hostPath);

} // namespace win16
