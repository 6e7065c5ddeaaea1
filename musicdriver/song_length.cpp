#include "song_length.h"

#include "k3/midi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace k3 {

namespace {

// Larger than any song a person writes; bounds what the program's thread reads at a song's start.
constexpr std::size_t LengthReadLimit = 8 << 20;
constexpr uint32_t DefaultMicrosPerQuarter = 500000; // 120 beats a minute until a tempo says

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool ReadQuantity(const uint8_t* bytes, std::size_t end, std::size_t& at, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) {
            return false;
        }
        const uint8_t b = bytes[at++];
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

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
    if (size < 14 || std::string(reinterpret_cast<const char*>(bytes), 4) != "MThd") {
        return 0;
    }
    const uint32_t headerLength = BigEndian32(bytes + 4);
    if (headerLength < 6 || headerLength > size - 8) {
        return 0;
    }
    const uint32_t division = static_cast<uint32_t>(bytes[12]) << 8 | bytes[13];
    if (division == 0 || (division & 0x8000) != 0) {
        return 0;
    }
    std::map<uint64_t, uint32_t> tempos;
    uint64_t last = 0;
    for (std::size_t at = 8 + headerLength; at + 8 <= size;) {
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
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    // The buffer grows as the file is read: a song is a few kilobytes, and the whole limit,
    // made and cleared at every song's start, cost more than the reading.
    std::vector<uint8_t> bytes(std::min<std::size_t>(LengthReadLimit, 64 << 10));
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (bytes.size() == LengthReadLimit) {
                break;
            }
            bytes.resize(std::min(LengthReadLimit, 2 * bytes.size()));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return MidiFileLengthMicros(bytes.data(), got);
}

} // namespace k3
