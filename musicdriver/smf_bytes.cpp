/*
 * Takes a Standard MIDI File held in memory apart, by offsets into the caller's buffer and with no
 * state kept between calls. FirstChunkAt checks the header and gives the first chunk's offset;
 * callers then step over chunk heads with BigEndian32 and hand a track's range to WalkTrack, which
 * reads delta times and lengths through ReadQuantity. ReadFileStart fills such a buffer from disk.
 */
#include "smf_bytes.h"

#include "k3/midi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace k3 {

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Seven bits a byte, high bits first, a set top bit meaning that more follow: 0x81 0x48 gives 1 *
// 128 + 72 = 200.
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

std::optional<std::size_t> FirstChunkAt(const uint8_t* bytes, std::size_t size) {
    if (size < 14 || std::string(reinterpret_cast<const char*>(bytes), 4) != "MThd") {
        return std::nullopt;
    }
    const uint32_t headerLength = BigEndian32(bytes + 4);
    // The size check above keeps size - 8 from wrapping, and this one keeps the returned offset
    // within `size`.
    if (headerLength < 6 || headerLength > size - 8) {
        return std::nullopt;
    }
    return 8 + static_cast<std::size_t>(headerLength);
}

uint64_t WalkTrack(const uint8_t* bytes, std::size_t at, std::size_t end, const MetaEvent& meta) {
    uint64_t tick = 0;
    uint8_t running = 0;
    while (at < end) {
        uint32_t delta = 0;
        if (!ReadQuantity(bytes, end, at, delta) || at >= end) {
            break;
        }
        // Added before the event is looked at, so the delta in front of the end-of-track event
        // counts towards the result.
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
            if (status == midi::meta::Status &&
                (!meta(tick, type, bytes + at, length) || type == midi::meta::EndOfTrack)) {
                break;
            }
            at += length;
            continue;
        }
        // Running status: a byte without the top bit is already the first data byte of a message
        // with the previous status, so `at` stays on it.
        if ((status & midi::StatusBit) != 0) {
            running = status;
            ++at;
        } else if (running == 0) {
            break; // data with no status before it: the track is damaged here
        }
        if (running >= midi::SystemMessages) {
            break; // a system message other than the three above has no place in a file
        }
        // In a track cut short this may carry `at` past `end`; the loop condition then ends the
        // walk.
        at += static_cast<std::size_t>(midi::DataBytes(running));
    }
    return tick;
}

std::vector<uint8_t> ReadFileStart(const std::string& hostPath, std::size_t limit) {
    std::vector<uint8_t> bytes;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; a read that would wait
    // fails and ends the loop below.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return bytes;
    }
    bytes.resize(std::min<std::size_t>(limit, 64 << 10));
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (bytes.size() == limit) {
                break;
            }
            bytes.resize(std::min(limit, 2 * bytes.size()));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

} // namespace k3
