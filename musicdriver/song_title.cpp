/*
 * Finds what to show for the song about to play. The name comes from the song file's first track,
 * or else from the file's own name. The path in CONTROL.INI is then read as a playlist, in which
 * PlaylistPlace looks for the same host path. Every failure on the way leaves a usable result: a
 * title without a place, or an empty one when no song file is known.
 */
#include "song_title.h"

#include "k3/control_ini.h"
#include "k3/midi.h"
#include "kernel/host.h"
#include "smf_bytes.h"
#include "win16.h"

#include <algorithm>
#include <vector>

namespace k3 {

namespace {

// A name sits at the start of the first track; this much of a file is plenty to find it, and
// bounds what the program's thread reads at a song's start.
constexpr std::size_t TitleReadLimit = 64 * 1024;

std::string Printable(const uint8_t* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += text[i] >= 0x20 && text[i] < 0x7F ? static_cast<char>(text[i]) : '?';
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string FileName(const std::string& hostPath) {
    const auto slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

} // namespace

std::string MidiFileTitle(const uint8_t* bytes, std::size_t size) {
    const std::optional<std::size_t> chunks = FirstChunkAt(bytes, size);
    if (!chunks) {
        return {};
    }
    std::size_t at = *chunks;
    // Chunks of other kinds before the first track are passed over, as a reader must.
    while (at + 8 <= size && std::string(reinterpret_cast<const char*>(bytes + at), 4) != "MTrk") {
        const uint32_t length = BigEndian32(bytes + at + 4);
        if (length > size - at - 8) {
            return {};
        }
        at += 8 + length;
    }
    // The loop above ends either on a track or for want of a whole chunk head; only the first has
    // something to read.
    if (at + 8 > size) {
        return {};
    }
    // Only the file's start is in the buffer, so a long track is clipped to it and its name, near
    // the front, is still found.
    const std::size_t end = std::min<std::size_t>(size, at + 8 + BigEndian32(bytes + at + 4));
    std::string name;
    std::string text;
    WalkTrack(bytes, at + 8, end,
              [&](uint64_t, uint8_t type, const uint8_t* data, uint32_t length) {
                  if (type == midi::meta::TrackName) {
                      name = Printable(data, length);
                      return name.empty(); // a name ends the search; an empty one does not count
                  }
                  // Kept only as a fallback: the walk goes on, as a track name may still follow.
                  if (type == midi::meta::Text && text.empty()) {
                      text = Printable(data, length);
                  }
                  return true;
              });
    if (!name.empty()) {
        return name;
    }
    return text;
}

SongTitle TitleOfSongAboutToPlay(uint32_t previousPlace) {
    SongTitle title;
    const std::string song = win16::LastFileOpenedForReading();
    if (song.empty()) {
        return title;
    }
    const std::vector<uint8_t> start = ReadFileStart(song, TitleReadLimit);
    title.name = MidiFileTitle(start.data(), start.size());
    if (title.name.empty()) {
        title.name = FileName(song);
    }
    char setting[256] = {};
    GetPrivateProfileString(control_ini::Section, control_ini::SongKey, "", setting,
                            static_cast<int>(sizeof setting), control_ini::File);
    const std::string playlist = win16::DosToHostPath(setting).value_or(std::string());
    // The setting may name the song itself rather than a playlist; place and count then stay 0.
    if (playlist.empty() || playlist == song) {
        return title;
    }
    using namespace song_layout;
    // Enough for the longest list PlaylistPlace accepts, so nothing it could use is cut off.
    const std::vector<uint8_t> list =
        ReadFileStart(playlist, HeaderSize + PlaylistEntrySize * MostPlaylistEntries);
    const SongTitle place =
        PlaylistPlace(list.data(), list.size(), song, previousPlace, [](const std::string& dos) {
            // An entry that maps nowhere becomes an empty path: it never matches the song but
            // still counts as a place.
            return win16::DosToHostPath(dos.c_str()).value_or(std::string());
        });
    // PlaylistPlace leaves the name empty, so only its numbers are taken over.
    title.place = place.place;
    title.count = place.count;
    return title;
}

} // namespace k3
