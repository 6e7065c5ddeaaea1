// A screen-saver file of our own: a genuine NE executable header whose module description is
// the saver's display name, with the host program that runs it, its stored arguments and, for a
// file made for an installed hack, the hack's name in the DOS stub. kadenzo-mkscr writes them,
// and so does the hack scan (kernel/hack_savers.h); kernel/program_file.cpp reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win16 {

constexpr std::size_t LongestHostPath = 4096;
// Everything the stub carries must lie below the NE header, whose offset is a 16-bit word.
constexpr std::size_t LongestStub = 0xF000;

// Whether the arguments the saver file is started with (" -s", "/c") follow the stored ones.
// A Windows saver understands them; most host programs (a hack, a script) do not, and would
// stop at an option they do not know.
enum class CallerArguments : uint8_t {
    Passed = 0,  // stored arguments first, then the caller's: the only kind before arguments
    Dropped = 1, // the stored arguments alone
};

struct SaverFile {
    std::string description;            // "SCRNSAVE : Kadenzo Screen Saver"
    std::string hostPath;               // the host program, an absolute host path
    std::string moduleName;             // up to 8 letters or digits, upper case
    std::vector<std::string> arguments; // given to the host program before anything else
    CallerArguments callerArguments = CallerArguments::Passed;
    std::string hackName;   // not empty: made for this installed hack, and the scan's to replace
    std::string ownProgram; // not empty: one of Kadenzo's own, running our program of this name
};

// The file's bytes; empty, with the reason in *why, when a field cannot be stored.
std::vector<uint8_t> MakeSaverFile(const SaverFile& saver, std::string* why);

// "kzstars.scr" -> "KZSTARS": the module name Windows would give the file.
std::string ModuleNameFor(const std::string& fileName);

} // namespace win16
