// The display name of a screen saver: the text after the colon of the module description, which
// is the first entry of the NE header's non-resident name table.
#include "common/bytes.h"
#include "setup/setup.h"

namespace {

constexpr LONG NeHeaderOffsetField = 0x3C;       // word in the MZ header
constexpr uint16_t NonResidentTableField = 0x2C; // dword in the NE header

// Every read must deliver all it was asked for: a file too short for the header fields has no
// description, so it is not offered, instead of handing on whatever the buffer held.
bool SeekTo(HFILE file, LONG offset) {
    return _llseek(file, offset, SEEK_BEGIN) == offset;
}

bool ReadExactly(HFILE file, void* buffer, UINT count) {
    return _lread(file, buffer, count) == count;
}

} // namespace

void ReadSaverDescription(const char* path, char* buffer, uint16_t size) {
    if (size == 0)
        return;
    buffer[0] = '\0';
    HFILE file = _lopen(path, READ);
    if (file == HFILE_ERROR)
        return;

    uint8_t word[2];
    uint8_t dword[4];
    uint8_t length = 0;
    bool read = SeekTo(file, NeHeaderOffsetField) && ReadExactly(file, word, 2);
    if (read) {
        // Only the low half of the new-header offset is used, and the sum stays 16-bit.
        uint16_t neHeader = static_cast<uint16_t>(word[0] | (word[1] << 8));
        uint16_t field = static_cast<uint16_t>(neHeader + NonResidentTableField);
        read = SeekTo(file, field) && ReadExactly(file, dword, 4);
    }
    if (read) {
        uint32_t table = static_cast<uint32_t>(dword[0]) | (static_cast<uint32_t>(dword[1]) << 8) |
                         (static_cast<uint32_t>(dword[2]) << 16) |
                         (static_cast<uint32_t>(dword[3]) << 24);
        // A table offset beyond what a LONG seek can reach names no description.
        read = table <= 0x7FFFFFFF && SeekTo(file, static_cast<LONG>(table)) &&
               ReadExactly(file, &length, 1);
    }
    uint16_t n = length < size - 1 ? length : static_cast<uint16_t>(size - 1);
    if (read)
        read = ReadExactly(file, buffer, n);
    _lclose(file);
    if (!read) {
        buffer[0] = '\0';
        return;
    }
    buffer[n] = '\0';

    int16_t colon = FindByte(buffer, ':', n);
    if (colon == -1) {
        buffer[0] = '\0';
        return;
    }
    uint16_t start = static_cast<uint16_t>(colon + 1);
    if (buffer[start] == ' ')
        ++start;
    MoveBytes(buffer + start, buffer, static_cast<uint16_t>(n - start + 1));
}
