// Opening the configured song, and stepping through a Jukebox playlist one entry per song.
#include "songfiles/song_file.h"

#include "songfiles/song_io.h"
#include "win16.h"

#include <cstring>

namespace {

constexpr UINT JukeboxHeaderSize = SongHeaderSize; // the common song header
constexpr UINT JukeboxEntrySize = 94;
constexpr std::size_t EntryPathSize = 90; // the path field, NUL included
constexpr std::size_t SlotMarkerOffset = 90;
constexpr uint16_t EmptySlotMarker = 0x00FF;
// Entry offsets are 16-bit: 14 + 94 x 697 is the last that fits, so a playlist announcing more
// entries would have its later ones read from inside earlier ones.
constexpr int16_t MaxPlaylistEntries = 698;

const char* const ControlIni = "CONTROL.INI";
const char* const SettingsSection = "Kadenzo";
const char* const SongKey = "SONG";
const char* const NothingChosen = "X";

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

// Opens SongPath and identifies it; on success SongPath becomes the fully qualified path of a
// song. A playlist's own path is not kept: its entry's path takes its place.
HFILE OpenAndIdentify(bool allowPlaylist) {
    OFSTRUCT opened{};
    HFILE file = OpenFile(SongPath, &opened, OF_READ);
    if (file == HFILE_ERROR) {
        return HFILE_ERROR;
    }
    SongType = IdentifySongFile(file);
    if (SongType == NotASong) {
        return HFILE_ERROR; // already closed
    }
    if (SongType == SongJukebox) {
        if (!allowPlaylist) {
            _lclose(file);
            return HFILE_ERROR;
        }
        return file;
    }
    if (!SetSongPath(opened.szPathName, sizeof opened.szPathName)) {
        _lclose(file);
        return HFILE_ERROR;
    }
    return file;
}

// Reads entries from PlaylistIndex on until one is playable, leaving its path in SongPath.
bool TakeNextEntry(HFILE playlist) {
    uint8_t header[JukeboxHeaderSize];
    if (!ReadExactly(playlist, header, JukeboxHeaderSize)) {
        return false;
    }
    auto entryCount = static_cast<int16_t>(LittleEndian16(header + 10));
    if (entryCount > MaxPlaylistEntries) {
        return false;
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
            return false;
        }
        if (++PlaylistIndex >= entryCount) {
            PlaylistIndex = 0;
        }
        if (LittleEndian16(entry + SlotMarkerOffset) != EmptySlotMarker) {
            return SetSongPath(reinterpret_cast<const char*>(entry), EntryPathSize);
        }
    }
    return false;
}

} // namespace

HFILE OpenConfiguredSong() {
    GetPrivateProfileString(SettingsSection, SongKey, NothingChosen, SongPath, TextBufferSize,
                            ControlIni);
    if (std::strcmp(SongPath, NothingChosen) == 0) {
        return HFILE_ERROR;
    }
    HFILE file = OpenAndIdentify(true);
    if (file == HFILE_ERROR || SongType != SongJukebox) {
        return file;
    }
    bool taken = TakeNextEntry(file);
    _lclose(file);
    if (!taken) {
        return HFILE_ERROR;
    }
    return OpenAndIdentify(false);
}
