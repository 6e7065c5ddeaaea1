// Telling the four song kinds apart by the 14 bytes that all of them begin with.
#include "songfiles/song_file.h"

#include "kernel/kernel.h"
#include "songfiles/song_io.h"

#include <cstring>

const char MagicTable[6][5] = {"MThd", "MThd", "MThd", "CMPS", "TPDK", "JKBX"};

namespace {

constexpr uint16_t MaxOwnVersion = 30; // the newest version of the product family's own kinds

int16_t KindOfHeader(const uint8_t* header) {
    for (int16_t row = 0; row < 6; ++row) {
        if (std::memcmp(header, MagicTable[row], 4) != 0) {
            continue;
        }
        if (row == SongMidiFormat0) {
            // Format 2 (independent sequences) and anything later is not played.
            if (header[8] == 0 && header[9] <= 1) {
                return header[9];
            }
            return NotASong;
        }
        return LittleEndian16(header + 8) <= MaxOwnVersion ? row : NotASong;
    }
    return NotASong;
}

} // namespace

int16_t IdentifySongFile(HFILE file) {
    uint8_t header[SongHeaderSize];
    UINT got = _lread(file, header, SongHeaderSize);
    // The loader reads the header again from the start, so a file that cannot be put back at
    // offset 0 is no use to it either.
    bool rewound = SeekFromStart(file, 0);
    int16_t kind = (got == SongHeaderSize && rewound) ? KindOfHeader(header) : NotASong;
    if (kind == NotASong) {
        _lclose(file);
    }
    return kind;
}
