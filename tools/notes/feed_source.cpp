/*
 * Finds a note feed in shared memory, maps it read-only and returns an object that holds either a
 * reader or the reason there is none. The environment or a search by root supplies a name, and
 * Open does the mapping and the checks. Failures travel as text in problem_ with reader_ left
 * null. The object owns the mapping, which has to outlast the reader built on it.
 */
#include "feed_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace notes {

namespace {
constexpr const char* Alone = "Kadenzo Notes draws the notes that the Kadenzo saver plays; "
                              "started alone, it has none to draw";
} // namespace

FeedSource FeedSource::FromEnvironment() {
    const char* name = std::getenv(note_feed::EnvironmentName);
    if (name != nullptr && *name != 0) {
        // A name that is set settles the matter: if it cannot be opened, its problem is returned
        // and the root is not searched.
        return Open(name);
    }
    if (const char* root = std::getenv("KADENZO_ROOT"); root != nullptr && *root != 0) {
        return ForRoot(root);
    }
    FeedSource none;
    none.problem_ = Alone;
    return none;
}

FeedSource FeedSource::ForRoot(const std::string& root) {
    if (DIR* folder = ::opendir("/dev/shm")) {
        const std::string prefix = note_feed::NamePrefix + 1; // without the leading slash
        while (const dirent* entry = ::readdir(folder)) {
            const std::string file = entry->d_name;
            struct stat info {};
            // Passes over entries that cannot be this user's feed before opening them. Open tests
            // owner and type again on the descriptor, since the name may stand for another object
            // by then.
            if (file.compare(0, prefix.size(), prefix) != 0 ||
                ::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
                continue;
            }
            FeedSource found = Open("/" + file);
            // The reader is tested first because the block's root may be read only once Check has
            // accepted the block. The roots are compared as text, so another spelling of the same
            // folder, such as one with a trailing slash, does not match. A candidate that fails is
            // unmapped at the end of its turn.
            if (found.Reader() != nullptr &&
                std::strncmp(static_cast<const note_feed::Block*>(found.memory_)->root,
                             root.c_str(), note_feed::RootSize) == 0) {
                ::closedir(folder);
                return found;
            }
        }
        ::closedir(folder);
    }
    FeedSource none;
    none.problem_ = Alone;
    return none;
}

FeedSource FeedSource::Open(const std::string& name) {
    FeedSource source;
    const int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        source.problem_ = "the note feed " + name + " cannot be opened: " + std::strerror(errno);
        return source;
    }
    struct stat info {};
    // A new shared memory object has size 0 until its writer sets one, and mmap refuses a length
    // of 0.
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        source.problem_ = "the note feed " + name + " is empty";
        return source;
    }
    // The name is only a hint: what was opened is read only when it is this user's own block,
    // which nobody else can write, so another user's block at a known name shows nothing.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        source.problem_ = "the note feed " + name + " is not this user's own";
        return source;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* memory = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (memory == MAP_FAILED) {
        source.problem_ = "the note feed " + name + " cannot be mapped: " + std::strerror(errno);
        return source;
    }
    // Stored before the check, so the destructor also unmaps a block that is refused below.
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
    // Leaves the mapping with one owner; otherwise both destructors would unmap it. The block
    // stays at its address, so the moved reader remains valid.
    other.memory_ = nullptr;
}

FeedSource::~FeedSource() {
    // Members are destroyed after this body, so without the reset the reader would outlive its
    // mapping.
    reader_.reset();
    if (memory_ != nullptr) {
        ::munmap(const_cast<void*>(memory_), size_);
    }
}

} // namespace notes
