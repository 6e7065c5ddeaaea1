#include "song_length.h"

#include "k3/midi.h"
#include "smf_bytes.h"

#include <algorithm>
#include <map>
#include <vector>

namespace k3 {

namespace {

// Larger than any song a person writes; bounds what the program's thread reads at a song's start.
constexpr std::size_t LengthReadLimit = 8 << 20;
constexpr uint32_t DefaultMicrosPerQuarter = 500000; // 120 beats a minute until a tempo says

// Walks one track from `at` to `end`: its last tick, and its tempo changes into `tempos`. A
// damaged track counts as far as it could be read.
uint64_t WalkTrack(const uint8_t* bytes, std::size_t at, std::size_t end,
                   std::map<uint64_t, uint32_t>& tempos) {
    uint64_t tick = 0;
    uint8_t running = 0;
    while (at < end) {
        uint32_t delta = 0;
        if (!ReadQuantity(bytes, end, at, delta) || at >= end) {
            break;
        }
        tick += delta;
        const uint8_t status = bytes[at];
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
            if (status == midi::meta::Status && type == midi::meta::Tempo &&
                length == midi::meta::TempoLength) {
                const uint32_t micros = static_cast<uint32_t>(bytes[at]) << 16 |
                                        static_cast<uint32_t>(bytes[at + 1]) << 8 | bytes[at + 2];
                if (micros != 0) {
                    tempos[tick] = micros;
                }
            } else if (status == midi::meta::Status && type == midi::meta::EndOfTrack) {
                break;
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
            break;
        }
        at += static_cast<std::size_t>(midi::DataBytes(running));
    }
    return tick;
}

} // namespace

uint64_t MidiFileLengthMicros(const uint8_t* bytes, std::size_t size) {
    const std::optional<std::size_t> chunks = FirstChunkAt(bytes, size);
    if (!chunks) {
        return 0;
    }
    const uint32_t division = static_cast<uint32_t>(bytes[12]) << 8 | bytes[13];
    if (division == 0 || (division & 0x8000) != 0) {
        return 0;
    }
    std::map<uint64_t, uint32_t> tempos;
    uint64_t last = 0;
    for (std::size_t at = *chunks; at + 8 <= size;) {
        const uint32_t length = BigEndian32(bytes + at + 4);
        const std::size_t end = length > size - at - 8 ? size : at + 8 + length;
        if (std::string(reinterpret_cast<const char*>(bytes + at), 4) == "MTrk") {
            last = std::max(last, WalkTrack(bytes, at + 8, end, tempos));
        }
        at = end;
    }
    uint64_t micros = 0, tick = 0;
    uint32_t perQuarter = DefaultMicrosPerQuarter;
    for (const auto& [at, next] : tempos) {
        if (at >= last) {
            break;
        }
        micros += (at - tick) * perQuarter / division;
        tick = at;
        perQuarter = next;
    }
    return micros + (last - tick) * perQuarter / division;
}

uint64_t SongFileLengthMicros(const std::string& hostPath) {
    const std::vector<uint8_t> bytes = ReadFileStart(hostPath, LengthReadLimit);
    return MidiFileLengthMicros(bytes.data(), bytes.size());
}

} // namespace k3
