/*
 * Works out a song's playing time in two passes. The first walks each track, gathering the tempo
 * changes of all of them into one map ordered by tick and keeping the furthest tick reached. The
 * second goes through that map and adds up the time of each stretch of constant tempo. The tempo
 * map has to be complete first, since a change in one track governs the others too.
 */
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

} // namespace

uint64_t MidiFileLengthMicros(const uint8_t* bytes, std::size_t size) {
    const std::optional<std::size_t> chunks = FirstChunkAt(bytes, size);
    if (!chunks) {
        return 0;
    }
    // Ticks per quarter note; FirstChunkAt has made sure that these two bytes exist.
    const uint32_t division = static_cast<uint32_t>(bytes[12]) << 8 | bytes[13];
    if (division == 0 || (division & 0x8000) != 0) {
        return 0;
    }
    std::map<uint64_t, uint32_t> tempos;
    uint64_t last = 0;
    for (std::size_t at = *chunks; at + 8 <= size;) {
        const uint32_t length = BigEndian32(bytes + at + 4);
        // A chunk that claims more than is left is clipped to the buffer, so a cut-off track still
        // counts.
        const std::size_t end = length > size - at - 8 ? size : at + 8 + length;
        if (std::string(reinterpret_cast<const char*>(bytes + at), 4) == "MTrk") {
            auto tempo = [&tempos](uint64_t tick, uint8_t type, const uint8_t* data,
                                   uint32_t length) {
                if (type == midi::meta::Tempo && length == midi::meta::TempoLength) {
                    const uint32_t micros = static_cast<uint32_t>(data[0]) << 16 |
                                            static_cast<uint32_t>(data[1]) << 8 | data[2];
                    if (micros != 0) {
                        tempos[tick] = micros;
                    }
                }
                return true;
            };
            last = std::max(last, WalkTrack(bytes, at + 8, end, tempo));
        }
        at = end;
    }
    uint64_t micros = 0, tick = 0;
    uint32_t perQuarter = DefaultMicrosPerQuarter;
    for (const auto& [at, next] : tempos) {
        if (at >= last) {
            break;
        }
        // With division 480, a change to 250000 at tick 960 and the end at 1920: 960 * 500000 /
        // 480 = 1000000, then 960 * 250000 / 480 = 500000, together 1.5 seconds.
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
