#include "feed_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace notes {

FeedSource FeedSource::FromEnvironment() {
    const char* name = std::getenv(note_feed::EnvironmentName);
    if (name == nullptr || *name == 0) {
        FeedSource none;
        none.problem_ = "Kadenzo Notes draws the notes that the Kadenzo saver plays; started "
                        "alone, it has none to draw";
        return none;
    }
    return Open(name);
}

FeedSource FeedSource::Open(const std::string& name) {
    FeedSource source;
    const int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        source.problem_ = "the note feed " + name + " cannot be opened: " + std::strerror(errno);
        return source;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        source.problem_ = "the note feed " + name + " is empty";
        return source;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* memory = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (memory == MAP_FAILED) {
        source.problem_ = "the note feed " + name + " cannot be mapped: " + std::strerror(errno);
        return source;
    }
    source.memory_ = memory;
    source.size_ = size;
    switch (note_feed::Check(memory, size)) {
    case note_feed::Fit::Ok:
        source.reader_ =
            std::make_unique<note_feed::Reader>(*static_cast<const note_feed::Block*>(memory));
        break;
    case note_feed::Fit::OtherVersion:
        source.problem_ = "the note feed is of another version than this Kadenzo Notes reads (" +
                          std::to_string(note_feed::Version) + ")";
        break;
    case note_feed::Fit::TooSmall:
    case note_feed::Fit::NotAFeed:
        source.problem_ = "the note feed " + name + " holds no note feed";
        break;
    }
    return source;
}

FeedSource::FeedSource(FeedSource&& other) noexcept
    : memory_(other.memory_), size_(other.size_), reader_(std::move(other.reader_)),
      problem_(std::move(other.problem_)) {
    other.memory_ = nullptr;
}

FeedSource::~FeedSource() {
    reader_.reset();
    if (memory_ != nullptr) {
        ::munmap(const_cast<void*>(memory_), size_);
    }
}

} // namespace notes
