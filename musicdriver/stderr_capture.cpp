#include "stderr_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace k3 {
namespace {

// A library's first line says what it met; the rest repeats it.
constexpr std::size_t FirstLineLimit = 200;

} // namespace

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    // A file, not a pipe: a library that writes much would block on a full pipe.
    file_ = ::memfd_create("kadenzo-stderr", MFD_CLOEXEC);
    saved_ = file_ >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (saved_ < 0 || ::dup2(file_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) {
            ::close(saved_);
            saved_ = -1;
        }
    }
}

StderrCapture::~StderrCapture() {
    End();
}

std::string StderrCapture::End() {
    std::string first;
    if (saved_ >= 0) {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        char text[FirstLineLimit];
        const ssize_t got = ::pread(file_, text, sizeof text, 0);
        for (ssize_t i = 0; i < got && text[i] != '\n'; ++i) {
            first += text[i];
        }
    }
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
    return first;
}

} // namespace k3
