// DOS paths on the drive map: qualifying a path against the current drive and the directory
// each drive remembers, and finding the host file it names one component at a time, since
// Windows file names ignore case.
#include "kernel/host.h"
#include "kernel/root.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sys/stat.h>

namespace win16 {
namespace {

// As in DOS, each drive keeps its own current directory: leaving C: for Z:\FOO and coming back
// with "C:" finds C: where it was. A drive not yet visited is at its root.
struct CurrentDirectories {
    char drive = 'c';
    std::map<char, std::vector<std::string>> directories{{'c', {"WINDOWS"}}};
};

CurrentDirectories& Current() {
    static CurrentDirectories current;
    return current;
}

std::vector<std::string> DirectoryOf(char drive) {
    auto found = Current().directories.find(drive);
    return found == Current().directories.end() ? std::vector<std::string>{} : found->second;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Characters that no DOS file name may hold; a path with one of them names no file.
bool IsValidComponent(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || std::strchr("<>\"|*?:", c)) {
            return false;
        }
    }
    return true;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    std::size_t length = std::strlen(b);
    if (a.size() != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The host name in folder that matches name: the exact name first, else the smallest (in byte
// order, so the choice never depends on the order the host lists a folder in) of the names that
// match without regard to case. Only directories count when wantDirectory is set.
std::optional<std::string> MatchName(const std::string& folder, const std::string& name,
                                     bool wantDirectory) {
    std::string exact = folder + "/" + name;
    if (wantDirectory ? IsDirectory(exact) : Exists(exact)) {
        return name;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir)) {
        if (!EqualsIgnoringCase(name, entry->d_name)) {
            continue;
        }
        if (wantDirectory && !IsDirectory(folder + "/" + entry->d_name)) {
            continue;
        }
        if (!best || std::strcmp(entry->d_name, best->c_str()) < 0) {
            best = entry->d_name;
        }
    }
    ::closedir(dir);
    return best;
}

} // namespace

void ResetCurrentDirectory() {
    Current() = CurrentDirectories{};
}

std::optional<DosPath> ParseDosPath(const char* dosPath) {
    if (!dosPath || !*dosPath) {
        return std::nullopt;
    }
    const char* rest = dosPath;
    DosPath path;
    bool hasDrive = std::isalpha(static_cast<unsigned char>(dosPath[0])) && dosPath[1] == ':';
    if (hasDrive) {
        path.drive = static_cast<char>(std::tolower(static_cast<unsigned char>(dosPath[0])));
        rest += 2;
    } else {
        path.drive = Current().drive;
    }
    // "X:NAME" and "NAME" go on from that drive's current directory, "X:\NAME" from its root.
    if (!IsSeparator(*rest)) {
        path.components = DirectoryOf(path.drive);
    }
    while (*rest) {
        while (IsSeparator(*rest)) {
            ++rest;
        }
        const char* end = rest;
        while (*end && !IsSeparator(*end)) {
            ++end;
        }
        std::string name(rest, end);
        rest = end;
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (!path.components.empty()) {
                path.components.pop_back();
            }
            continue;
        }
        if (!IsValidComponent(name)) {
            return std::nullopt;
        }
        path.components.push_back(std::move(name));
    }
    return path;
}

std::string FormatDosPath(const DosPath& path) {
    std::string text;
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(path.drive)));
    text += ":\\";
    for (std::size_t i = 0; i < path.components.size(); ++i) {
        if (i) {
            text += '\\';
        }
        text += path.components[i];
    }
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::optional<std::string> ResolveDosPath(const DosPath& path) {
    std::optional<std::string> folder = DriveHostFolder(path.drive);
    if (!folder) {
        return std::nullopt;
    }
    std::string host = *folder == "/" ? "" : *folder;
    for (std::size_t i = 0; i < path.components.size(); ++i) {
        bool last = i + 1 == path.components.size();
        std::string parent = host.empty() ? "/" : host;
        std::optional<std::string> name = MatchName(parent, path.components[i], !last);
        if (!name) {
            if (!last) {
                return std::nullopt;
            }
            name = path.components[i]; // a file about to be made keeps the name it was given
        }
        host += "/" + *name;
    }
    return host.empty() ? "/" : host;
}

bool IsBareName(const char* fileName) {
    return fileName && !std::strpbrk(fileName, "\\/:");
}

std::optional<std::string> DosToHostPath(const char* dosPath) {
    std::optional<DosPath> path = ParseDosPath(dosPath);
    if (!path) {
        return std::nullopt;
    }
    return ResolveDosPath(*path);
}

std::optional<std::string> QualifyDosPath(const char* dosPath) {
    std::optional<DosPath> path = ParseDosPath(dosPath);
    if (!path || !DriveHostFolder(path->drive)) {
        return std::nullopt;
    }
    return FormatDosPath(*path);
}

std::string CurrentDosDirectory() {
    return FormatDosPath(DosPath{Current().drive, DirectoryOf(Current().drive)});
}

bool SetCurrentDosDirectory(const char* dosPath) {
    std::optional<DosPath> path = ParseDosPath(dosPath);
    if (!path) {
        return false;
    }
    std::optional<std::string> host = ResolveDosPath(*path);
    if (!host || !IsDirectory(*host)) {
        return false;
    }
    Current().drive = path->drive;
    Current().directories[path->drive] = std::move(path->components);
    return true;
}

} // namespace win16
