// A file written under a temporary name and put in place only when it is complete, so that a
// crash or a failed write never leaves half a file under the real name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace k3 {

// Output names may hold one '*' (a character no DOS file name has): then every song gets a file
// of its own, the '*' replaced by the song's number from 1; without it one file takes them all.
bool IsPerSongPattern(const std::string& pattern);
std::string NumberedPath(const std::string& pattern, unsigned songNumber);

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // an unfinished file is removed, never put in place

    // False, with a message on stderr, when the file cannot be created.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }

    void Write(const void* bytes, std::size_t count);
    void WriteAt(long offset, const void* bytes, std::size_t count); // patches a header field
    uint64_t Written() const { return written_; }

    // Flushes and renames into place; false, with a message on stderr, when any write failed.
    bool Commit();
    void Discard();

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string partPath_;
    uint64_t written_ = 0;
    bool failed_ = false;
};

} // namespace k3
