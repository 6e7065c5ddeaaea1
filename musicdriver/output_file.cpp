/*
 * Writes output files under a ".part" name and renames them when complete, and fills song numbers
 * into output names. Open comes first, then Write and WriteAt, then Commit or Discard; a failed
 * write only sets a flag, which stops further writes and makes Commit remove the part file.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>

namespace k3 {

bool IsPerSongPattern(const std::string& pattern) {
    return pattern.find('*') != std::string::npos;
}

// Replaces the first '*' only; a name without one comes back unchanged.
std::string NumberedPath(const std::string& pattern, unsigned songNumber) {
    std::string path = pattern;
    const std::size_t star = path.find('*');
    if (star != std::string::npos) {
        path.replace(star, 1, std::to_string(songNumber));
    }
    return path;
}

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(const std::string& path) {
    Discard();
    path_ = path;
    partPath_ = path + ".part";
    file_ = std::fopen(partPath_.c_str(), "wbe"); // "e": close-on-exec
    if (file_ == nullptr) {
        std::fprintf(stderr, "K3_MULTI: cannot create %s: %s\n", partPath_.c_str(),
                     std::strerror(errno));
        return false;
    }
    written_ = 0;
    failed_ = false;
    return true;
}

void OutputFile::Write(const void* bytes, std::size_t count) {
    if (file_ == nullptr || failed_ || count == 0) {
        return;
    }
    if (std::fwrite(bytes, 1, count, file_) != count) {
        failed_ = true;
    }
    written_ += count;
}

void OutputFile::WriteAt(long offset, const void* bytes, std::size_t count) {
    if (file_ == nullptr || failed_) {
        return;
    }
    // The end is remembered and sought again, so that the next Write appends after the patch.
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, offset, SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, count, file_) != count || std::fseek(file_, end, SEEK_SET) != 0) {
        failed_ = true;
    }
}

bool OutputFile::Commit() {
    if (file_ == nullptr) {
        return false;
    }
    // The errno of an earlier failed write is long overwritten by now, so EIO stands in for it.
    const int error = failed_ ? EIO : (std::fflush(file_) != 0 ? errno : 0);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (error != 0 || !closed || std::rename(partPath_.c_str(), path_.c_str()) != 0) {
        std::fprintf(stderr, "K3_MULTI: could not write %s: %s\n", path_.c_str(),
                     std::strerror(error != 0 ? error : errno));
        std::remove(partPath_.c_str());
        return false;
    }
    return true;
}

void OutputFile::Discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        std::remove(partPath_.c_str());
    }
}

} // namespace k3
