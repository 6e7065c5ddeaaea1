// Listing a DOS directory and matching DOS wildcards, for the directory lists of dialogs.
#include "kernel/host.h"
#include "kernel/root.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace win16 {
namespace {

bool MatchFrom(const char* name, const char* pattern) {
    for (;; ++name, ++pattern) {
        if (*pattern == '*') {
            while (*pattern == '*') {
                ++pattern;
            }
            if (!*pattern) {
                return true;
            }
            for (const char* rest = name; *rest; ++rest) {
                if (MatchFrom(rest, pattern)) {
                    return true;
                }
            }
            return MatchFrom("", pattern);
        }
        if (!*name) {
            // "NAME" matches "NAME.*": a name without an extension has an empty one.
            return !*pattern || (pattern[0] == '.' && pattern[1] == '*' && !pattern[2]);
        }
        if (*pattern == '?') {
            continue;
        }
        if (std::tolower(static_cast<unsigned char>(*name)) !=
            std::tolower(static_cast<unsigned char>(*pattern))) {
            return false;
        }
    }
}

} // namespace

bool MatchesDosPattern(const char* name, const char* pattern) {
    return name && pattern && MatchFrom(name, pattern);
}

std::optional<std::vector<DosDirEntry>> ListDosDirectory(const char* dosDir) {
    std::optional<std::string> host = DosToHostPath(dosDir);
    if (!host) {
        return std::nullopt;
    }
    DIR* dir = ::opendir(host->c_str());
    if (!dir) {
        return std::nullopt;
    }
    std::vector<DosDirEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info;
        bool known = ::stat((*host + "/" + name).c_str(), &info) == 0;
        // A DOS directory holds files and directories only: a FIFO, a device or a socket is
        // nothing OpenFile would open, so no list offers it.
        if (known && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
            continue;
        }
        bool directory = known && S_ISDIR(info.st_mode);
        entries.push_back({name, directory, name[0] == '.'});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const DosDirEntry& a, const DosDirEntry& b) {
        int order = strcasecmp(a.name.c_str(), b.name.c_str());
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return entries;
}

} // namespace win16
