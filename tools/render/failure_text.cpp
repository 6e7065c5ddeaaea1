/*
 * Words the messages for a failed song. ErrorText looks up the program's text for a code,
 * IsSongFault picks out the codes that concern the song file, and FailedSong turns SongPath into
 * the name to show.
 */
#include "failure_text.h"

#include "kernel/host.h"
#include "songfiles/song_file.h"
#include "win16.h"

#include <filesystem>
#include <optional>

std::string ErrorText(ErrorCode code) {
    char text[256];
    const UINT id = ErrorTextId(code);
    // LoadString returns 0 when it loads no text; the code's number is then shown instead.
    if (LoadString(0, id, text, sizeof(text)) == 0) {
        return "Kadenzo error " + std::to_string(code);
    }
    return text;
}

bool IsSongFault(ErrorCode code) {
    return code == ErrorCantOpenSong || code == ErrorInvalidSongFile || code == ErrorReadingFile ||
           code == ErrorInvalidFileName;
}

// The program says "Can't open song file." also for a file that opened but is no song; that is
// said as it is.
std::string FailedSong(ErrorCode code) {
    const std::optional<std::string> host = win16::DosToHostPath(SongPath);
    if (host) {
        std::error_code error;
        const std::string real = std::filesystem::weakly_canonical(*host, error).string();
        // Both paths are resolved through symbolic links before the prefix test, since a drive
        // link can lead out of the root. A file inside the root is reported by its DOS path.
        const std::string root = std::filesystem::weakly_canonical(win16::RootFolder(), error);
        if (!error && std::filesystem::exists(real, error) && !real.starts_with(root)) {
            if (code == ErrorCantOpenSong && std::filesystem::is_regular_file(real, error)) {
                return real + ": it opened, but it is no song; Kadenzo plays Standard MIDI files "
                              "and its own Composer (.CMP), Tapedeck (.TDK) and Jukebox (.JKB) "
                              "files, and this begins as none of them";
            }
            return real;
        }
    }
    return std::string(SongPath) +
           " (not found: a playlist's entries are looked for beside it, or on drive C: of the "
           "Windows root it lies in)";
}
