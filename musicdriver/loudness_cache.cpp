/*
 * Keeps measured loudness in a text file with a heading and one line per font. A lookup takes the
 * font's identity from the file system and returns the first line whose path, size and change time
 * all match. A store drops the font's old line, appends the new one and rewrites the whole file.
 * ParseCacheLine and CacheLine are two halves of one format and must change together. A font or
 * cache that cannot be read counts as a miss.
 */
#include "loudness_cache.h"

#include "log/problem_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace k3 {

namespace {

namespace fs = std::filesystem;

// Compared byte for byte, so changing it discards an existing cache: CacheLines then returns
// nothing and the next store starts a fresh file.
constexpr std::string_view Heading = "# Kadenzo: the loudness of SoundFonts, 1";
constexpr const char* Silent = "none"; // a program that made no sound
// The fonts a user tries stay few; the oldest are forgotten past this many.
constexpr std::size_t KeptFonts = 32;
// Far more than KeptFonts lines: a bigger file is not ours.
constexpr std::uintmax_t LargestFile = 1 << 20;

// Empty when there is no log path, which both callers take to mean that nothing is cached.
std::string CacheFile() {
    const std::string log = kadenzo::ProblemLogPath();
    return log.empty() ? std::string()
                       : (fs::path(log).parent_path() / "soundfont-loudness").string();
}

struct FontIdentity {
    std::string path;
    unsigned long long size = 0;
    long long changedNanos = 0;
};

// The path is made absolute so that a font matches from any working directory, and because
// ParseCacheLine wants a leading slash. Links are not resolved in the name, so a link and its
// target are two entries. A change time of 5 s and 20 ns becomes 5000000020.
std::optional<FontIdentity> IdentityOf(const std::string& soundFont) {
    struct stat info {};
    std::error_code error;
    const fs::path absolute = fs::absolute(soundFont, error);
    if (error || ::stat(absolute.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FontIdentity{absolute.string(), static_cast<unsigned long long>(info.st_size),
                        static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 +
                            info.st_mtim.tv_nsec};
}

// The cache's lines after its heading; empty when there is no cache or it is not ours.
std::vector<std::string> CacheLines(const std::string& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > LargestFile) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // A file that shrank after its size was taken fails here and counts as no cache.
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
        return {};
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    bool heading = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (heading) {
            if (line != Heading) {
                return {};
            }
            heading = false;
        } else if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// Cuts at a single space: "12 34 /a b" yields "12" and leaves "34 /a b". Two spaces in a row yield
// an empty word, which ReadNumber refuses.
std::string_view NextWord(std::string_view& rest) {
    const std::size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return word;
}

// The number must fill the word: "12x" stops at the x and is refused.
template <typename Number> bool ReadNumber(std::string_view word, Number& value) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

// The whole file under a temporary name beside it, then renamed over the old one, so a reader
// sees the old cache or the new one and never half of one. Not through the layer's output
// writer: a cache that cannot be written is no failed output of the program's.
bool WriteReplacing(const std::string& file, const std::string& text) {
    std::error_code error;
    // The error is not looked at, since a missing folder makes mkostemp fail just below.
    fs::create_directories(fs::path(file).parent_path(), error);
    // In the same folder because rename works only within one file system.
    std::string temporary = file + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, or a crash could leave the final name on data that never reached
    // the disk.
    const bool written = done == text.size() && ::fsync(fd) == 0;
    // close and unlink may overwrite errno, so the reason for the failure is put aside first.
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        const int why = written ? errno : savedErrno;
        ::unlink(temporary.c_str());
        errno = why;
        return false;
    }
    return true;
}

} // namespace

// The path comes last and takes the whole rest of the line, so it may contain spaces. On false the
// entry may be half filled, so use a new one for each line.
bool ParseCacheLine(std::string_view line, CacheEntry& entry, std::string& defect) {
    std::string_view rest = line;
    if (!ReadNumber(NextWord(rest), entry.size)) {
        defect = "no font size first";
        return false;
    }
    if (!ReadNumber(NextWord(rest), entry.changedNanos)) {
        defect = "no change time after the size";
        return false;
    }
    for (int p = 0; p < LoudnessEntries; ++p) {
        const std::string_view word = NextWord(rest);
        double& value = entry.loudness.programs[static_cast<std::size_t>(p)];
        if (word == Silent) {
            // The finite check below refuses "inf" and "nan", which from_chars would accept;
            // Silent is the one way to write minus infinity.
            value = -std::numeric_limits<double>::infinity();
        } else if (!ReadNumber(word, value) || !std::isfinite(value)) {
            defect = "program " + std::to_string(p) + " has no loudness";
            return false;
        }
    }
    // Also catches a line with too many program values, as a number then stands where the path
    // should begin.
    if (rest.empty() || rest[0] != '/') {
        defect = "no font path at the end";
        return false;
    }
    entry.path = rest;
    return true;
}

// Two decimals are kept, so -18.237 is read back as -18.24.
std::string CacheLine(const CacheEntry& entry) {
    std::string line = std::to_string(entry.size) + " " + std::to_string(entry.changedNanos);
    for (double value : entry.loudness.programs) {
        char text[32];
        if (std::isfinite(value)) {
            std::snprintf(text, sizeof text, " %.2f", value);
        } else {
            std::snprintf(text, sizeof text, " %s", Silent);
        }
        line += text;
    }
    return line + " " + entry.path;
}

std::optional<FontLoudness> CachedLoudness(const std::string& soundFont) {
    const std::optional<FontIdentity> font = IdentityOf(soundFont);
    const std::string file = CacheFile();
    if (!font || file.empty()) {
        return std::nullopt;
    }
    for (const std::string& line : CacheLines(file)) {
        CacheEntry entry;
        std::string defect;
        if (ParseCacheLine(line, entry, defect) && entry.path == font->path &&
            entry.size == font->size && entry.changedNanos == font->changedNanos) {
            return entry.loudness;
        }
    }
    return std::nullopt;
}

void RememberLoudness(const std::string& soundFont, const FontLoudness& loudness) {
    const std::optional<FontIdentity> font = IdentityOf(soundFont);
    const std::string file = CacheFile();
    if (!font || file.empty()) {
        return;
    }
    std::vector<std::string> kept;
    for (const std::string& line : CacheLines(file)) {
        CacheEntry entry;
        std::string defect;
        // Lines that do not parse are dropped for good here, and the others are kept as they were
        // written.
        if (ParseCacheLine(line, entry, defect) && entry.path != font->path) {
            kept.push_back(line);
        }
    }
    // New lines go at the end, so the front holds the oldest stores; lookups do not refresh the
    // order. One place is left for the new font: of 32 kept lines the first goes, and 31 plus the
    // new one make 32.
    if (kept.size() >= KeptFonts) {
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(KeptFonts - 1));
    }
    kept.push_back(CacheLine({font->size, font->changedNanos, loudness, font->path}));
    std::string text = std::string(Heading) + "\n";
    for (const std::string& line : kept) {
        text += line + "\n";
    }
    // The cache only saves time: a font whose loudness cannot be kept is measured again next
    // time, which is no problem worth a line in the log at every start.
    (void)WriteReplacing(file, text);
}

} // namespace k3
