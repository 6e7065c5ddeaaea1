/*
 * Draws the random endings of temporary names and sweeps out temporaries that ended writers left
 * beside a target. OutputFile::Open runs the sweep once, then asks for a fresh suffix on each
 * naming try. The two sides meet through flock: a writer holds its temporary locked until the
 * rename, so a lock the sweep can take marks a leftover. Both then use SameFile to check that the
 * name still leads to the file they locked.
 */
#include "kernel/output_temporaries.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace win16::output {
namespace {

constexpr char SuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The length test comes first and keeps the later indexing in bounds. For base "a.wav" the second
// dot must be at index 6 and the suffix starts at 7.
bool IsTemporaryName(const char* name, const std::string& base) {
    const std::size_t length = std::strlen(name);
    if (length != base.size() + 2 + SuffixLength || name[0] != '.' ||
        std::memcmp(name + 1, base.data(), base.size()) != 0 || name[base.size() + 1] != '.') {
        return false;
    }
    for (std::size_t i = base.size() + 2; i < length; ++i) {
        if (std::strchr(SuffixLetters, name[i]) == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

void RandomSuffix(char* out, std::size_t count) {
    unsigned char noise[16];
    if (::getrandom(noise, sizeof(noise), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(noise))) {
        // Without the kernel's randomness a clock and a counter still make clashes rare, and
        // O_EXCL makes them harmless.
        static std::atomic<unsigned> counter{0};
        const unsigned long long mix = static_cast<unsigned long long>(::getpid()) * 2654435761u ^
                                       static_cast<unsigned long long>(time(nullptr)) ^
                                       (counter.fetch_add(1) * 40503ull);
        for (std::size_t i = 0; i < sizeof(noise); ++i) {
            // The shift repeats after eight bytes, so adding i keeps the second eight from copying
            // the first.
            noise[i] =
                static_cast<unsigned char>(mix >> ((i % 8) * 8)) + static_cast<unsigned char>(i);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The size less one leaves out the terminating null, giving 62 letters: a noise byte of
        // 200 picks index 14, 'O'.
        out[i] = SuffixLetters[noise[i % sizeof(noise)] % (sizeof(SuffixLetters) - 1)];
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

StaleTemporaries RemoveStaleTemporaries(int folder, const std::string& base) {
    StaleTemporaries removed;
    // A descriptor of its own, because Open's folder is O_PATH and cannot be listed; closedir
    // later closes this one and leaves the caller's open.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return removed;
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return removed;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name, base)) {
            continue;
        }
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of a matching name from
        // stalling the sweep.
        const int fd = ::openat(folder, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat held {};
        struct stat named {};
        // Locked only if no writer holds it; still the file of that name once locked, since a
        // writer that renamed it into place meanwhile let go only after the rename.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(held, named) && ::unlinkat(folder, entry->d_name, 0) == 0) {
            ++removed.files;
            removed.bytes += static_cast<uint64_t>(held.st_size);
        }
        ::close(fd);
    }
    ::closedir(entries);
    return removed;
}

} // namespace win16::output
