// A screen-saver file of our own: a genuine NE executable header whose module description is
// the saver's display name, with the host program that runs it, its stored arguments and, for a
// file made for an installed hack, the hack's name in the DOS stub. kadenzo-mkscr writes them,
// and so does the hack scan (savers/hack_savers.h); savers/program_file.cpp reads them back.
#pragma once

#include "kernel/program_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win16 {

constexpr std::size_t LongestHostPath = 4096;
// Everything the stub carries must lie below the NE header, whose offset is a 16-bit word.
constexpr std::size_t LongestStub = 0xF000;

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

// What a saver file of ours says (kind HostedSaver, the host path as stored), whether or not its
// host program is there; nullopt for any other file.
std::optional<ProgramFile> ReadSaverFileFields(const std::string& hostPath);

// What a saver file can be to the desktop, which starts it with /s to blank the screen.
enum class SaverRole {
    Saver,     // blanks the screen itself: the saver, or any program that takes /s
    Companion, // draws in a window it is given (an installed hack, our star field and notes):
               // as the desktop's saver it runs in our saver's window, with no music
    Unusable,  // nothing runs it here
};
SaverRole RoleOfSaverFile(const std::string& hostPath);

// Whether the file runs our saver program itself.
bool RunsKadenzoSaver(const ProgramFile& file);

// "kzstars.scr" -> "KZSTARS": the module name Windows would give the file.
std::string ModuleNameFor(const std::string& fileName);

} // namespace win16
