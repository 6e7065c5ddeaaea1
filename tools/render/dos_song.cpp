/*
 * Recognises a song given as a DOS path and finds its host file through the drives of the default
 * Windows root, giving a reason in error when it can't.
 */
#include "dos_song.h"

#include "kernel/host.h"

#include <cctype>
#include <filesystem>

bool IsDosSongPath(const std::string& song) {
    // A bare "C:" is too short to count. The cast matters because isalpha must not be given a
    // negative char.
    return song.size() > 2 && std::isalpha(static_cast<unsigned char>(song[0])) && song[1] == ':';
}

std::optional<std::string> HostPathOfDosSong(const std::string& song, std::string& error) {
    const std::string root = win16::DefaultRootFolder();
    std::error_code fsError;
    // Only a root that is there: starting the kernel on a missing one would make it.
    if (!std::filesystem::is_directory(std::filesystem::path(root) / "dosdevices", fsError)) {
        error = "the song " + song + " is a DOS path, and there is no Windows root at " + root +
                " whose drives it could name";
        return std::nullopt;
    }
    // The kernel is started on this root before the path is looked up in it.
    if (!win16::StartKernel(root)) {
        error = "the Windows root " + root + " cannot be used";
        return std::nullopt;
    }
    std::optional<std::string> host = win16::DosToHostPath(song.c_str());
    if (!host) {
        error = "the song " + song + " names a drive or a folder that " + root + " does not have";
    }
    return host;
}
