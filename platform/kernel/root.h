// The kernel's own view of the Windows root: the drive map, qualified DOS paths and the search
// for a bare file name. Shared by the kernel's files; not part of what the program sees.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win16 {

// A fully qualified DOS path taken apart: the drive letter (lower case) and the names below the
// drive's root, with "." and ".." already applied.
struct DosPath {
    char drive = 'c';
    std::vector<std::string> components;
};

// Qualifies a DOS path against the current drive and the current directory of the drive it
// names. Nullopt for an empty path, a
// bad drive letter or a component holding a character DOS never allows in a name.
std::optional<DosPath> ParseDosPath(const char* dosPath);
// "C:\KADENZO3\SONG.MID": upper case, as Windows 3.1 reports qualified paths.
std::string FormatDosPath(const DosPath& path);
// The host folder of a drive of the map, or nullopt for a drive that is not mapped.
std::optional<std::string> DriveHostFolder(char drive);
// The host path of a qualified DOS path (the last component need not exist).
std::optional<std::string> ResolveDosPath(const DosPath& path);

// True for a name with no drive and no directory part, which OpenFile searches for.
bool IsBareName(const char* fileName);

struct FoundFile {
    std::string hostPath;
    std::string dosPath; // qualified, upper case
};
// A bare name is looked for in the current directory, the Windows directory, the system
// directory and the program's directory, in that order; any other name is qualified and must
// exist. Nullopt when no existing file is found.
std::optional<FoundFile> FindFile(const char* fileName);

// Makes C:\WINDOWS the current drive and directory again, and every other drive's directory its
// root, as at the start of a program.
void ResetCurrentDirectory();

// The host folder set by SetProgramDirectory, empty when none was set.
const std::string& ProgramDirectory();

} // namespace win16
