// The Windows and system directories are fixed folders of drive C: in every Windows root.
#include "kernel/kernel.h"

#include <cstring>

namespace {

// As Windows does: the length copied when the text and its NUL fit, else the size needed
// (with the NUL) and the buffer untouched, so a short buffer never holds a cut path.
UINT CopyDirectory(const char* directory, char* buffer, UINT size) {
    UINT length = static_cast<UINT>(std::strlen(directory));
    if (!buffer || size <= length) {
        return static_cast<UINT>(length + 1);
    }
    std::memcpy(buffer, directory, length + 1);
    return length;
}

} // namespace

extern "C" {

UINT GetWindowsDirectory(char* buffer, UINT size) {
    return CopyDirectory("C:\\WINDOWS", buffer, size);
}

UINT GetSystemDirectory(char* buffer, UINT size) {
    return CopyDirectory("C:\\WINDOWS\\SYSTEM", buffer, size);
}

} // extern "C"
