// The display name of a screen saver: the text after the colon of the module description, which
// is the first entry of the NE header's non-resident name table.
#include "common/bytes.h"
#include "savers/ne_layout.h"
#include "setup/setup.h"
#include "songfiles/song_io.h"

void ReadSaverDescription(const char* path, char* buffer, uint16_t size) {
    if (size == 0) {
        return;
    }
    buffer[0] = '\0';
    HFILE file = _lopen(path, READ);
    if (file == HFILE_ERROR) {
        return;
    }

    // Every read must deliver all it was asked for: a file too short for the header fields has
    // no description, so it is not offered, instead of handing on whatever the buffer held.
    uint8_t word[2];
    uint8_t dword[4];
    uint8_t length = 0;
    bool read = SeekFromStart(file, ne_layout::NeOffsetField) && ReadExactly(file, word, 2);
    if (read) {
        // Only the low half of the new-header offset is used, and the sum stays 16-bit.
        uint16_t field =
            static_cast<uint16_t>(LittleEndian16(word) + ne_layout::NonResidentTableField);
        read = SeekFromStart(file, field) && ReadExactly(file, dword, 4);
    }
    if (read) {
        // A table offset beyond what a seek can reach names no description; SeekFromStart
        // refuses it.
        read = SeekFromStart(file, LittleEndian32(dword)) && ReadExactly(file, &length, 1);
    }
    uint16_t n = length < size - 1 ? length : static_cast<uint16_t>(size - 1);
    if (read) {
        read = ReadExactly(file, buffer, n);
    }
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
    if (buffer[start] == ' ') {
        ++start;
    }
    MoveBytes(buffer + start, buffer, static_cast<uint16_t>(n - start + 1));
}
