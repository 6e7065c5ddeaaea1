/*
 * Turns an icon drawn as rows of characters into the bytes of an uncompressed true-colour PNG,
 * held in memory. IconToPng first has ReadPalette map each palette character to its three colour
 * bytes, then checks every row against that map while it builds the scaled scanlines. Only when
 * the whole icon has passed does it put the file together: the signature, then the IHDR, IDAT and
 * IEND chunks in that order. Chunk frames each one with a length and a checksum, and ZlibStored
 * wraps the scanlines in the zlib form that IDAT requires.
 */
#include "png_file.h"

#include <array>
#include <cstring>
#include <map>

namespace icontool {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t LongestStoredBlock = 65535; // a stored deflate block's length is 16 bits

// PNG stores its numbers with the high byte first, whatever the host's order: 384 (0x180) is
// written as 00 00 01 80.
void Put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// The CRC that PNG prescribes, one table lookup per byte. The table is built on the first call;
// both the starting value and the final inversion are part of the standard, and readers reject a
// chunk without them.
uint32_t Crc32(const uint8_t* bytes, std::size_t count) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// The length counts the data alone, while the CRC covers the type and the data, hence the joined
// copy. An empty IEND comes out as a zero length, the four letters and AE 42 60 82. `type` must
// have at least four characters.
void Chunk(Bytes& out, const char* type, const Bytes& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Put32(out, Crc32(typed.data(), typed.size()));
}

// A zlib stream of stored (uncompressed) blocks: an icon is small, and it keeps us free of a
// compression library for one file made at build time.
Bytes ZlibStored(const Bytes& raw) {
    Bytes out = {0x78, 0x01};
    std::size_t at = 0;
    // The test stands at the end so that even empty input gets the final block a deflate stream
    // must have. 70000 bytes make two blocks, of 65535 and 4465 bytes, and only the second carries
    // the last-block flag.
    do {
        std::size_t length = std::min(LongestStoredBlock, raw.size() - at);
        bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        // Here the low byte goes first, unlike in Put32, and the inverted length follows as a
        // check: 300 (0x012C) gives 2C 01 D3 FE.
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<long>(at),
                   raw.begin() + static_cast<long>(at + length));
        at += length;
    } while (at < raw.size());
    // Adler-32 over the uncompressed bytes, which closes a zlib stream, high byte first. The
    // single byte 5 gives a = 6 and b = 6, so 00 06 00 06.
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(out, (b << 16) | a);
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// "k=000000;w=FFFFFF;" -> colours by character; false for any other shape.
bool ReadPalette(const char* text, std::map<char, std::array<uint8_t, 3>>& colours) {
    std::size_t length = std::strlen(text);
    for (std::size_t at = 0; at < length; at += 9) {
        // The length is tested first, so the fixed offsets up to at + 8 stay inside the text.
        if (length - at < 9 || text[at + 1] != '=' || text[at + 8] != ';') {
            return false;
        }
        std::array<uint8_t, 3> rgb{};
        for (int i = 0; i < 3; ++i) {
            int high = HexDigit(text[at + 2 + 2 * i]);
            int low = HexDigit(text[at + 3 + 2 * i]);
            if (high < 0 || low < 0) {
                return false;
            }
            rgb[static_cast<std::size_t>(i)] = static_cast<uint8_t>(high * 16 + low);
        }
        // A character listed twice keeps its last colour.
        colours[text[at]] = rgb;
    }
    return !colours.empty();
}

} // namespace

// `why` must not be null: each failure writes through it. `icon.rows` must hold `icon.height`
// strings.
std::vector<uint8_t> IconToPng(const IconResource& icon, int scale, std::string* why) {
    std::map<char, std::array<uint8_t, 3>> colours;
    if (!ReadPalette(icon.palette, colours)) {
        *why = "the icon's palette is not \"c=RRGGBB;\" pairs";
        return {};
    }
    if (icon.width <= 0 || icon.height <= 0 || scale <= 0 || scale > 64) {
        *why = "the icon's size or the scale is out of range";
        return {};
    }
    const auto width = static_cast<std::size_t>(icon.width);
    const auto side = static_cast<std::size_t>(scale);
    Bytes raw;
    for (int y = 0; y < icon.height; ++y) {
        const char* row = icon.rows[y];
        if (std::strlen(row) != width) {
            *why = "row " + std::to_string(y) + " of the icon is not " + std::to_string(width) +
                   " pixels long";
            return {};
        }
        Bytes line = {0}; // filter type 0: the bytes as they are
        for (std::size_t x = 0; x < width; ++x) {
            auto colour = colours.find(row[x]);
            if (colour == colours.end()) {
                *why = std::string("the icon's pixel '") + row[x] + "' has no colour";
                return {};
            }
            // Each pixel is repeated `side` times across, and the finished line `side` times down,
            // filter byte included, since every PNG scanline starts with one. An icon 32 pixels
            // wide at scale 2 has lines of 1 + 64 * 3 = 193 bytes.
            for (std::size_t i = 0; i < side; ++i) {
                line.insert(line.end(), colour->second.begin(), colour->second.end());
            }
        }
        for (std::size_t i = 0; i < side; ++i) {
            raw.insert(raw.end(), line.begin(), line.end());
        }
    }
    Bytes header;
    Put32(header, static_cast<uint32_t>(width * side));
    Put32(header, static_cast<uint32_t>(static_cast<std::size_t>(icon.height) * side));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, true colour, deflate, no interlace

    Bytes out(std::begin(Signature), std::end(Signature));
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", ZlibStored(raw));
    Chunk(out, "IEND", {});
    return out;
}

} // namespace icontool
