#include "user/companion_picture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win16 {

namespace {
// A companion must not shrink the memory under the saver: a read past the end would be a SIGBUS
// in the process that holds the screen. Growing is sealed too, and the seals themselves.
constexpr unsigned Seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
} // namespace

std::unique_ptr<CompanionPicture>
CompanionPicture::Create(const std::vector<picture_feed::Size>& outputs, std::string* why) {
    // Nameless, so that no other user can open it or take its name in advance: it reaches the
    // companion only as a descriptor it inherits.
    const int fd = ::memfd_create("kadenzo-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        *why = std::string("no shared memory for the companion's picture: ") + std::strerror(errno);
        return nullptr;
    }
    const uint64_t size = picture_feed::TotalSize();
    void* memory = MAP_FAILED;
    // It has no name to open it by, and other users cannot reach our /proc/PID/fd; owner-only
    // all the same, should it ever be handed on.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        ::fcntl(fd, F_ADD_SEALS, Seals) == 0) {
        memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        *why = std::string("the companion's picture cannot be shared: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<CompanionPicture> picture(new CompanionPicture);
    picture->fd_ = fd;
    picture->block_ = static_cast<picture_feed::Block*>(memory); // zero-filled by ftruncate
    picture->reader_ =
        std::make_unique<picture_feed::Reader>(*picture->block_, picture_feed::FrameCapacity);
    picture->SetOutputs(outputs);
    picture_feed::Initialise(*picture->block_);
    return picture;
}

CompanionPicture::~CompanionPicture() {
    reader_.reset();
    if (block_ != nullptr) {
        ::munmap(block_, picture_feed::TotalSize());
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void CompanionPicture::SetOutputs(const std::vector<picture_feed::Size>& outputs) {
    picture_feed::Layout layout = picture_feed::SideBySide(outputs);
    picture_feed::WriteLayout(*block_, layout);
    reader_->Use(layout);
}

picture_feed::Take CompanionPicture::CopyOutput(std::size_t index, void* pixels, std::size_t stride,
                                                uint64_t* shown) {
    if (index >= picture_feed::MaxAreas) {
        return picture_feed::Take::NoFrame;
    }
    return reader_->CopyArea(static_cast<uint32_t>(index), pixels, stride, shown);
}

picture_feed::Take CompanionPicture::CopyOutputChanges(std::size_t index, void* pixels,
                                                       std::size_t stride, uint64_t* held,
                                                       picture_feed::Area* changed) {
    if (index >= picture_feed::MaxAreas) {
        return picture_feed::Take::NoFrame;
    }
    return reader_->CopyChanges(static_cast<uint32_t>(index), pixels, stride, held, changed);
}

} // namespace win16
