// The user's music folder, which the Windows root maps as drive M:. A song there has a short DOS
// path (M:\GAME MUSIC\OPENING.MID) where its Z: path runs past the 89 characters a setting holds.
#include "kernel/input_file.h"
#include "kernel/root.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace win16 {
namespace {

// xdg-user-dirs writes a few hundred bytes; more than this is no such file.
constexpr std::size_t LongestUserDirs = 64 * 1024;

// The file's text, read without waiting on what stands at its path: a FIFO there must not hold
// every program that starts the kernel. Empty when it is no regular file or cannot be read.
std::string ReadUserDirs(const std::string& file) {
    InputFile input = OpenInputFile(file, O_RDONLY);
    if (input.fd < 0) {
        return {};
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while (text.size() < LongestUserDirs && (got = ::read(input.fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(input.fd);
    return text;
}

// XDG_MUSIC_DIR="$HOME/Music" in user-dirs.dirs, as xdg-user-dirs writes it: a value starting
// with $HOME/ or /, in double quotes. Anything else is no folder of ours to guess.
std::optional<std::string> UserDirsMusic(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string file =
        (config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config") +
        "/user-dirs.dirs";
    std::istringstream in(ReadUserDirs(file));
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
