// The user's music folder, which the Windows root maps as drive M:. A song there has a short DOS
// path (M:\GAME MUSIC\OPENING.MID) where its Z: path runs past the 89 characters a setting holds.
#include "kernel/root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace win16 {
namespace {

// XDG_MUSIC_DIR="$HOME/Music" in user-dirs.dirs, as xdg-user-dirs writes it: a value starting
// with $HOME/ or /, in double quotes. Anything else is no folder of ours to guess.
std::optional<std::string> UserDirsMusic(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string file =
        (config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config") +
        "/user-dirs.dirs";
    std::ifstream in(file);
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_MUSIC_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME/", 0) == 0) {
            value = home + value.substr(5);
        } else if (value == "$HOME") {
            value = home;
        }
        if (!value.empty() && value[0] == '/') {
            found = value; // the last line wins, as the shell that sources the file sees it
        }
    }
    return found;
}

} // namespace

std::optional<std::string> MusicFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    const std::string folder = UserDirsMusic(home).value_or(std::string(home) + "/Music");
    std::error_code error;
    // The home folder itself is no music folder: M: would only be Z:\HOME\YOU again.
    if (!std::filesystem::is_directory(folder, error) ||
        std::filesystem::equivalent(folder, home, error)) {
        return std::nullopt;
    }
    return folder;
}

} // namespace win16
