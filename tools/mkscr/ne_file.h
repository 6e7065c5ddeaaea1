// A screen-saver file of our own: a genuine NE executable header whose module description is
// the saver's display name, with the host program that runs it named in the DOS stub.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkscr {

constexpr std::size_t LongestHostPath = 4096;

struct SaverFile {
    std::string description; // "SCRNSAVE : Kadenzo Screen Saver"
    std::string hostPath;    // the host program, an absolute host path
    std::string moduleName;  // up to 8 letters or digits, upper case
};

// The file's bytes; empty, with the reason in *why, when a field cannot be stored.
std::vector<uint8_t> MakeSaverFile(const SaverFile& saver, std::string* why);

// "kzstars.scr" -> "KZSTARS": the module name Windows would give the file.
std::string ModuleNameFor(const std::string& fileName);

} // namespace mkscr
