// A FIFO without a writer blocks open() for reading until one comes, and a device may block or
// act on being opened (a watchdog starts counting). So the path is looked at first and nothing
// but a regular file is opened at all; then it is opened non-blocking and without becoming
// anyone's terminal, and its type is checked again on the descriptor itself, in case something
// else was put there in between. Only a regular file is handed on, switched back to blocking.
#include "kernel/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16 {

InputFile OpenInputFile(const std::string& hostPath, int flags) {
    InputFile result;
    struct stat info;
    if (::stat(hostPath.c_str(), &info) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.notRegular = true;
        return result;
    }
    int fd;
    do {
        fd = ::open(hostPath.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Swapped in since the look: a FIFO opened for writing with no reader says ENXIO, a
        // directory opened for writing EISDIR; either is there, but no file.
        result.notRegular = errno == ENXIO || errno == EISDIR;
        result.error = result.notRegular ? 0 : errno;
        return result;
    }
    if (::fstat(fd, &info) != 0) {
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.notRegular = true;
        ::close(fd);
        return result;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        result.error = errno;
        ::close(fd);
        return result;
    }
    result.fd = fd;
    return result;
}

} // namespace win16
