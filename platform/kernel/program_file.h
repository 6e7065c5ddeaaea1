// What kind of program file WinExec was given, and which host program runs it: all that KERNEL
// knows of program files. The saver files' room answers it (savers/program_file.cpp), since only
// that room knows how a saver file of ours is laid out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win16 {

// Whether the arguments the saver file is started with (" -s", "/c") follow the stored ones.
// A Windows saver understands them; most host programs (a hack, a script) do not, and would
// stop at an option they do not know.
enum class CallerArguments : uint8_t {
    Passed = 0,  // stored arguments first, then the caller's: the only kind before arguments
    Dropped = 1, // the stored arguments alone
};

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

// The interpreter named on the "#!" line of a script (or of the script a saver file of ours runs)
// when it is missing or cannot be executed; nullopt for any other file. The system's exec fails
// then as if the script itself were missing, which would send the user looking for the wrong
// file.
std::optional<std::string> MissingInterpreter(const std::string& hostPath);

} // namespace win16
