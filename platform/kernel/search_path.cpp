// Where OpenFile and LoadLibrary look for a file: a bare name is searched for as Windows 3.1
// searches, any other name is qualified against the current directory.
#include "kernel/host.h"
#include "kernel/root.h"

#include <sys/stat.h>

namespace win16 {
namespace {

// Only a regular file counts: a folder, a FIFO or a device of that name is no file to open,
// load or start, and the search goes on past it as past a name that is not there.
bool IsFile(const std::string& hostPath) {
    struct stat info;
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<FoundFile> FindIn(const DosPath& path) {
    std::optional<std::string> host = ResolveDosPath(path);
    if (!host || !IsFile(*host)) {
        return std::nullopt;
    }
    return FoundFile{*host, FormatDosPath(path)};
}

} // namespace

std::optional<FoundFile> FindFile(const char* fileName) {
    if (!IsBareName(fileName)) {
        std::optional<DosPath> path = ParseDosPath(fileName);
        return path ? FindIn(*path) : std::nullopt;
    }
    for (const char* folder : {".", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"}) {
        std::optional<DosPath> path = ParseDosPath((std::string(folder) + "\\" + fileName).c_str());
        if (!path) {
            return std::nullopt;
        }
        if (std::optional<FoundFile> found = FindIn(*path)) {
            return found;
        }
    }
    if (ProgramDirectory().empty()) {
        return std::nullopt;
    }
    std::string dosFolder = HostToDosPath(ProgramDirectory());
    std::optional<DosPath> path = ParseDosPath((dosFolder + "\\" + fileName).c_str());
    return path ? FindIn(*path) : std::nullopt;
}

} // namespace win16
