// The Windows root: the folder that plays the part of a whole Windows 3.1 installation, and its
// drive map. Each drive is an entry "<letter>:" of <root>/dosdevices that links to a host folder.
#include "kernel/root.h"
#include "kernel/host.h"
#include "log/problem_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace win16 {
namespace {

struct RootState {
    std::string folder;
    std::map<char, std::string> drives; // lower-case letter -> canonical host folder
    std::string programDirectory;
};

RootState& Root() {
    static RootState state;
    return state;
}

bool EnsureLink(const fs::path& link, const fs::path& target) {
    std::error_code error;
    if (fs::symlink_status(link, error).type() != fs::file_type::not_found) {
        return true; // a drive the user set up stays as it is
    }
    fs::create_directory_symlink(target, link, error);
    // Another start that made the same root at the same moment made the link first: it stays.
    if (error == std::errc::file_exists) {
        return true;
    }
    if (error) {
        kadenzo::SayProblem("kadenzo: cannot link %s: %s\n", link.c_str(), error.message().c_str());
    }
    return !error;
}

// Reads the drive map from dosdevices. A drive whose link leads nowhere is left out.
void ScanDrives() {
    RootState& root = Root();
    root.drives.clear();
    if (root.folder.empty()) {
        return; // no root yet: no drives, rather than a dosdevices folder wherever we stand
    }
    std::error_code error;
    fs::path devices = fs::path(root.folder) / "dosdevices";
    for (const fs::directory_entry& entry : fs::directory_iterator(devices, error)) {
        std::string name = entry.path().filename().string();
        if (name.size() != 2 || name[1] != ':' ||
            !std::isalpha(static_cast<unsigned char>(name[0]))) {
            continue;
        }
        std::error_code resolveError;
        fs::path folder = fs::canonical(entry.path(), resolveError);
        if (resolveError || !fs::is_directory(folder, resolveError)) {
            continue;
        }
        root.drives[static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])))] =
            folder.string();
    }
}

} // namespace

// The user's own folder. The installed data never lives in it, so that an install or an uninstall
// replaces nothing of the user's settings: a package keeps its data in /usr/share/kadenzo, and
// `make demo`, which installs into ~/.local, in ~/.local/share/kadenzo-data.
std::string DefaultRootFolder() {
    if (const char* root = std::getenv(RootVariable); root && *root) {
        return root;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::string(data) + "/kadenzo";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/kadenzo";
}

bool StartKernel(const std::string& rootFolder) {
    RootState& root = Root();
    std::string folder = rootFolder.empty() ? DefaultRootFolder() : rootFolder;
    std::error_code error;
    fs::path base = fs::absolute(folder, error);
    if (!error) {
        fs::create_directories(base / "drive_c" / "WINDOWS" / "SYSTEM", error);
        if (!error) {
            fs::create_directories(base / "dosdevices", error);
        }
    }
    if (error) {
        kadenzo::SayProblem("kadenzo: cannot make the Windows root %s: %s\n", folder.c_str(),
                            error.message().c_str());
        return false;
    }
    if (!EnsureLink(base / "dosdevices" / "c:", "../drive_c") ||
        !EnsureLink(base / "dosdevices" / "z:", "/")) {
        return false;
    }
    if (std::optional<std::string> music = MusicFolder()) {
        // Not needed to run: a root whose M: cannot be made still plays, and says why.
        (void)EnsureLink(base / "dosdevices" / (std::string(1, MusicDrive) + ":"), *music);
    }
    root.folder = fs::canonical(base, error).string();
    InheritVariable(RootVariable, root.folder);
    ScanDrives();
    if (!root.drives.count('c')) {
        kadenzo::SayProblem("kadenzo: drive C: of %s leads nowhere\n", folder.c_str());
        return false;
    }
    ResetCurrentDirectory();
    return true;
}

const std::string& RootFolder() {
    return Root().folder;
}

std::vector<char> DriveLetters() {
    ScanDrives();
    std::vector<char> letters;
    for (const auto& [letter, folder] : Root().drives) {
        letters.push_back(letter);
    }
    return letters;
}

std::optional<std::string> DriveHostFolder(char drive) {
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(drive)));
    auto found = Root().drives.find(letter);
    if (found == Root().drives.end()) {
        // A drive linked after the start is seen on its first use.
        ScanDrives();
        found = Root().drives.find(letter);
        if (found == Root().drives.end()) {
            return std::nullopt;
        }
    }
    return found->second;
}

std::string HostToDosPath(const std::string& hostPath) {
    std::error_code error;
    fs::path absolute = fs::absolute(hostPath, error);
    fs::path path = fs::weakly_canonical(absolute, error);
    // A name the host cannot look up (longer than it allows) leaves the path as it is written,
    // rather than turning it into the root of drive Z:.
    if (error) {
        path = absolute.lexically_normal();
    }
    std::string host = path.string();
    // The longest drive folder that holds the path wins; Z: (the host's "/") holds every path.
    char bestDrive = 'z';
    long bestLength = -1;
    for (const auto& [letter, folder] : Root().drives) {
        bool under = host == folder ||
                     (host.starts_with(folder) && (folder == "/" || host[folder.size()] == '/'));
        long length = folder == "/" ? 0 : static_cast<long>(folder.size());
        if (under && length > bestLength) {
            bestDrive = letter;
            bestLength = length;
        }
    }
    DosPath dos{bestDrive, {}};
    for (const fs::path& part : fs::path(host.substr(bestLength < 0 ? 0 : bestLength))) {
        if (part != "/" && !part.empty()) {
            dos.components.push_back(part.string());
        }
    }
    return FormatDosPath(dos);
}

void SetProgramDirectory(const std::string& hostFolder) {
    Root().programDirectory = hostFolder;
}
const std::string& ProgramDirectory() {
    return Root().programDirectory;
}

} // namespace win16
