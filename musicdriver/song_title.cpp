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
    if (at + 8 > size) {
        return {};
    }
    const std::size_t end = std::min<std::size_t>(size, at + 8 + BigEndian32(bytes + at + 4));
    at += 8;
    std::string text;
    uint8_t running = 0;
    while (at < end) {
        uint32_t delta = 0;
        if (!ReadQuantity(bytes, end, at, delta) || at >= end) {
            break;
        }
        uint8_t status = bytes[at];
        if (status == midi::meta::Status || status == 0xF0 || status == 0xF7) {
            ++at;
            uint8_t type = 0;
            if (status == midi::meta::Status) {
                if (at >= end) {
                    break;
                }
                type = bytes[at++];
            }
            uint32_t length = 0;
            if (!ReadQuantity(bytes, end, at, length) || length > end - at) {
                break;
            }
            if (status == midi::meta::Status && type == midi::meta::TrackName) {
                if (std::string name = Printable(bytes + at, length); !name.empty()) {
                    return name;
                }
            } else if (status == midi::meta::Status && type == midi::meta::Text && text.empty()) {
                text = Printable(bytes + at, length);
            } else if (status == midi::meta::Status && type == midi::meta::EndOfTrack) {
                break; // end of track
            }
            at += length;
            continue;
        }
        if ((status & midi::StatusBit) != 0) {
            running = status;
            ++at;
        } else if (running == 0) {
            break; // data with no status before it: the track is damaged here
        }
        if (running >= midi::SystemMessages) {
            break; // a system message other than the three above has no place in a file
        }
        at += static_cast<std::size_t>(midi::DataBytes(running));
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
    if (playlist.empty() || playlist == song) {
        return title;
    }
    using namespace song_layout;
    const std::vector<uint8_t> list =
        ReadFileStart(playlist, HeaderSize + PlaylistEntrySize * MostPlaylistEntries);
    const SongTitle place =
        PlaylistPlace(list.data(), list.size(), song, previousPlace, [](const std::string& dos) {
            return win16::DosToHostPath(dos.c_str()).value_or(std::string());
        });
    title.place = place.place;
    title.count = place.count;
    return title;
}

} // namespace k3
