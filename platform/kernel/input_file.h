// Opening a file that comes from outside (a profile, a song, a library, a saver file) so that
// a FIFO, a device or a directory at its path can neither block the program nor be read as if
// it were a file.
#pragma once

#include <string>

namespace win16 {

struct InputFile {
    int fd = -1;             // open, close-on-exec, blocking again; -1 when refused
    int error = 0;           // errno of the failed open, or 0 with notRegular
    bool notRegular = false; // something is at the path, but it is no regular file
};

// Opens hostPath with flags (O_RDONLY, O_WRONLY or O_RDWR, nothing that creates) without
// waiting: the open itself never blocks, and anything but a regular file is closed again at
// once. The caller owns fd.
InputFile OpenInputFile(const std::string& hostPath, int flags);

} // namespace win16
