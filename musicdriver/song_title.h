// What a companion shows of a song: its name and its place in a playlist. The driver sees only
// records, so it learns the song's file from the layer (the file the program opened last, just
// before StartPlay) and the playlist from CONTROL.INI's SONG, as the program itself does.
#pragma once

#include "k3/song_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace k3 {

struct SongTitle {
    std::string name;
    uint32_t place = 0; // 1-based among the playlist's entries; 0 when not from a playlist
    uint32_t count = 0;
};

// The first track's name (or, failing that, its first text) of a Standard MIDI File, from the
// `size` bytes at `bytes`; empty when there is none or the bytes are no such file. Only printable
// characters are kept, others become '?'.
std::string MidiFileTitle(const uint8_t* bytes, std::size_t size);

// The playlist place of the song at `songHost` in a Jukebox playlist of `size` bytes, searched
// from just after `previousPlace` on, so that a song listed twice is found at its next listing.
// `hostOf` maps an entry's DOS path to a host path. {0, 0} when the playlist does not list it.
template <typename HostOf>
SongTitle PlaylistPlace(const uint8_t* bytes, std::size_t size, const std::string& songHost,
                        uint32_t previousPlace, HostOf hostOf);

// The title of the song that is about to play.
SongTitle TitleOfSongAboutToPlay(uint32_t previousPlace);

// ---- The template's body ----

template <typename HostOf>
SongTitle PlaylistPlace(const uint8_t* bytes, std::size_t size, const std::string& songHost,
                        uint32_t previousPlace, HostOf hostOf) {
    using namespace song_layout;
    SongTitle title;
    if (size < HeaderSize || std::string(reinterpret_cast<const char*>(bytes), 4) != "JKBX") {
        return title;
    }
    const std::size_t announced = bytes[10] | static_cast<std::size_t>(bytes[11]) << 8;
    if (announced > MostPlaylistEntries) {
        return title;
    }
    std::size_t entries = std::min(announced, (size - HeaderSize) / PlaylistEntrySize);
    std::vector<std::string> listed; // the host path of each entry that is not empty
    for (std::size_t i = 0; i < entries; ++i) {
        const uint8_t* entry = bytes + HeaderSize + i * PlaylistEntrySize;
        const uint16_t marker = static_cast<uint16_t>(entry[PlaylistMarkerOffset] |
                                                      entry[PlaylistMarkerOffset + 1] << 8);
        if (marker == EmptyEntryMarker) {
            continue;
        }
        std::size_t length = 0;
        while (length < PlaylistPathSize && entry[length] != 0) {
            ++length;
        }
        listed.push_back(length < PlaylistPathSize
                             ? hostOf(std::string(reinterpret_cast<const char*>(entry), length))
                             : std::string());
    }
    const std::size_t n = listed.size();
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t i = (previousPlace + step) % n; // previousPlace is 1-based: the next one
        if (!listed[i].empty() && listed[i] == songHost) {
            title.place = static_cast<uint32_t>(i + 1);
            title.count = static_cast<uint32_t>(n);
            return title;
        }
    }
    return title;
}

} // namespace k3
