#include "songfiles/song_io.h"

#include "win16.h"

bool ReadExactly(HFILE file, void* buffer, UINT count) {
    return _lread(file, buffer, count) == count;
}

bool SeekFromStart(HFILE file, uint32_t position) {
    if (position > MaxFilePosition) {
        return false;
    }
    return _llseek(file, static_cast<LONG>(position), SEEK_BEGIN) == static_cast<LONG>(position);
}

bool SeekForward(HFILE file, uint32_t& expected, uint32_t count) {
    if (expected > MaxFilePosition || count > MaxFilePosition - expected) {
        return false;
    }
    expected += count;
    return _llseek(file, static_cast<LONG>(count), SEEK_CURRENT) == static_cast<LONG>(expected);
}

LONG CurrentPosition(HFILE file) {
    return _llseek(file, 0, SEEK_CURRENT);
}
