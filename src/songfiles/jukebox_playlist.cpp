// Opening the configured song, and stepping through a Jukebox playlist one entry per song.
#include "songfiles/song_file.h"

#include "k3/control_ini.h"
#include "kernel/dos_errors.h"
#include "kernel/kernel.h"
#include "songfiles/song_io.h"

#include <cstdio>
#include <cstring>

int16_t SongType;
char SongPath[TextBufferSize];
int16_t PlaylistIndex;

namespace {

constexpr UINT JukeboxHeaderSize = SongHeaderSize; // the common song header
constexpr UINT JukeboxEntrySize = song_layout::PlaylistEntrySize;
constexpr std::size_t EntryPathSize = song_layout::PlaylistPathSize;
constexpr std::size_t SlotMarkerOffset = song_layout::PlaylistMarkerOffset;
constexpr uint16_t EmptySlotMarker = song_layout::EmptyEntryMarker;
constexpr int16_t MaxPlaylistEntries = song_layout::MostPlaylistEntries;
// What the user does about any song that cannot play, as kadenzo-check says it too.
constexpr const char* SongFix = "choose one in setup (kadenzo-saver /c)";

using control_ini::NothingChosen;
const char* const HostPathProblem = "is a host path";

// The saver plays no music when its song cannot be opened, as it always has; this one line names
// the setting and the problem, so a user can mend it. A playlist's entry is named too when it is
// the entry that failed.
void ReportSongProblem(SongProblemReporter report, const char* setting, const char* entry,
                       const char* problem) {
    char line[4 * TextBufferSize + 256];
    char hostAdvice[2 * TextBufferSize + 64];
    const char* path = entry != nullptr ? entry : setting;
    if (problem == HostPathProblem) {
        // The host's / is drive Z:, so the same file has a DOS path there.
        std::snprintf(hostAdvice, sizeof hostAdvice,
                      "is a host path; %s takes a DOS path, here Z:%s", control_ini::SongKey, path);
        for (char* c = hostAdvice + std::strlen(hostAdvice) - std::strlen(path); *c; ++c) {
            if (*c == '/') {
                *c = '\\';
            }
        }
        problem = hostAdvice;
    }
    if (entry != nullptr) {
        std::snprintf(line, sizeof line,
                      "%s=%s in %s: the playlist's next entry %s %s; no music plays; %s\n",
                      control_ini::SongKey, setting, control_ini::File, entry, problem, SongFix);
    } else {
        std::snprintf(line, sizeof line, "%s=%s in %s %s; no music plays; %s\n",
                      control_ini::SongKey, setting, control_ini::File, problem, SongFix);
    }
    report(line);
}

// Copies a NUL-terminated path of at most 89 characters found within limit bytes into SongPath.
// A longer path is refused, not cut, so that it never names some other file.
bool SetSongPath(const char* path, std::size_t limit) {
    const void* end = std::memchr(path, '\0', limit);
    if (end == nullptr) {
        return false;
    }
    std::size_t length = static_cast<const char*>(end) - path;
    if (length >= TextBufferSize) {
        return false;
    }
    std::memcpy(SongPath, path, length + 1);
    return true;
}

// Why OpenFile could not open a song path, in words for the user.
const char* OpenProblem(UINT dosError) {
    switch (dosError) {
    case win16::dos_error::TooManyOpenFiles:
        return "cannot be opened now: too many files are open";
    case win16::dos_error::AccessDenied:
        return "is a file that cannot be read (no read permission)";
    default:
        // The layer finds regular files only, so a folder or a device is not found either.
        return "names no file (nothing of that name, or a folder or a device)";
    }
}

// Opens SongPath and identifies it; on success SongPath becomes the fully qualified path of a
// song. A playlist's own path is not kept: its entry's path takes its place. On failure
// *problem says why.
enum class Playlist { Allowed, Refused }; // may the song opened be a playlist itself

HFILE OpenAndIdentify(Playlist playlist, const char** problem) {
    OFSTRUCT opened{};
    HFILE file = OpenFile(SongPath, &opened, OF_READ);
    if (file == HFILE_ERROR) {
        *problem = SongPath[0] == '/' ? HostPathProblem : OpenProblem(opened.nErrCode);
        return HFILE_ERROR;
    }
    SongType = IdentifySongFile(file);
    if (SongType == NotASong) {
        *problem = "is not a song file (Standard MIDI, Composer, Tapedeck or Jukebox)";
        return HFILE_ERROR; // already closed
    }
    if (SongType == SongJukebox) {
        if (playlist == Playlist::Refused) {
            _lclose(file);
            *problem = "is itself a playlist, which a playlist cannot play";
            return HFILE_ERROR;
        }
        return file;
    }
    if (!SetSongPath(opened.szPathName, sizeof opened.szPathName)) {
        _lclose(file);
        *problem = "has a full path longer than the 89 characters a setting holds";
        return HFILE_ERROR;
    }
    return file;
}

constexpr const char* NoPlayableEntry = "is a playlist with no entry that can be played";
constexpr const char* TooManyEntries =
    "is a playlist of more than the 698 entries a playlist holds; split it into two";

// Reads entries from PlaylistIndex on until one is playable, leaving its path in SongPath.
// Nullptr when one was taken, else why none could be.
[[nodiscard]] const char* TakeNextEntry(HFILE playlist) {
    uint8_t header[JukeboxHeaderSize];
    if (!ReadExactly(playlist, header, JukeboxHeaderSize)) {
        return NoPlayableEntry;
    }
    auto entryCount = static_cast<int16_t>(LittleEndian16(header + 10));
    if (entryCount > MaxPlaylistEntries || entryCount < 0) {
        return TooManyEntries;
    }
    // An index left over from a longer playlist would read past this one's entries. A playlist
    // with no entries tries none, so it leaves the index alone.
    if (entryCount > 0 && (PlaylistIndex < 0 || PlaylistIndex >= entryCount)) {
        PlaylistIndex = 0;
    }
    for (int16_t tries = 0; tries < entryCount; ++tries) {
        auto offset = static_cast<uint16_t>(JukeboxHeaderSize + JukeboxEntrySize * PlaylistIndex);
        uint8_t entry[JukeboxEntrySize];
        if (!SeekFromStart(playlist, offset) || !ReadExactly(playlist, entry, JukeboxEntrySize)) {
            return NoPlayableEntry;
        }
        if (++PlaylistIndex >= entryCount) {
            PlaylistIndex = 0;
        }
        if (LittleEndian16(entry + SlotMarkerOffset) != EmptySlotMarker) {
            return SetSongPath(reinterpret_cast<const char*>(entry), EntryPathSize)
                       ? nullptr
                       : NoPlayableEntry;
        }
    }
    return NoPlayableEntry;
}

} // namespace

HFILE OpenConfiguredSong(SongProblemReporter report) {
    GetPrivateProfileString(control_ini::Section, control_ini::SongKey, NothingChosen, SongPath,
                            TextBufferSize, control_ini::File);
    if (std::strcmp(SongPath, NothingChosen) == 0) {
        return HFILE_ERROR;
    }
    char setting[TextBufferSize];
    std::memcpy(setting, SongPath, TextBufferSize);
    const char* problem = nullptr;
    HFILE file = OpenAndIdentify(Playlist::Allowed, &problem);
    if (file == HFILE_ERROR) {
        ReportSongProblem(report, setting, nullptr, problem);
        return file;
    }
    if (SongType != SongJukebox) {
        return file;
    }
    const char* none = TakeNextEntry(file);
    _lclose(file);
    if (none != nullptr) {
        ReportSongProblem(report, setting, nullptr, none);
        return HFILE_ERROR;
    }
    char entry[TextBufferSize];
    std::memcpy(entry, SongPath, TextBufferSize);
    file = OpenAndIdentify(Playlist::Refused, &problem);
    if (file == HFILE_ERROR) {
        ReportSongProblem(report, setting, entry, problem);
    }
    return file;
}
