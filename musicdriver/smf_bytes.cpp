#include "smf_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace k3 {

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

std::optional<std::size_t> FirstChunkAt(const uint8_t* bytes, std::size_t size) {
    if (size < 14 || std::string(reinterpret_cast<const char*>(bytes), 4) != "MThd") {
        return std::nullopt;
    }
    const uint32_t headerLength = BigEndian32(bytes + 4);
    if (headerLength < 6 || headerLength > size - 8) {
        return std::nullopt;
    }
    return 8 + static_cast<std::size_t>(headerLength);
}

std::vector<uint8_t> ReadFileStart(const std::string& hostPath, std::size_t limit) {
    std::vector<uint8_t> bytes;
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
