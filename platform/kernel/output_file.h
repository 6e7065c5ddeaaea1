// The one way every part of Kadenzo writes an output file: the driver's WAV and MIDI files,
// kadenzo-render, profile writes, kadenzo-score and kadenzo-mkscr. It lives in the layer because
// the program, the driver library and the tools all link it, so one process keeps one account
// of the files it has not finished and can remove them when a signal ends it.
//
// - A regular file (or a name not there yet) is written to a temporary file in the same folder,
//   created exclusively under a name of its own (".NAME.XXXXXX"), and renamed over the target
//   only when every byte is written and synced. A failure, a Discard or a signal that ends the
//   program removes the temporary file; the target stays as it was. A temporary that SIGKILL
//   left behind is removed by the next writer of the same target (see StaleTemporaries).
// - A symbolic link is followed, and its target is replaced the same way; the link stays.
// - A character device (such as a private null device) is written directly, never replaced.
// - A FIFO, a socket, a block device or a directory is refused, and so is a read-only file
//   (no write permission for anyone, even for root, as rm treats it) and a folder the process
//   cannot create a file in, each with the system's own reason.
// - Success is the success of the final rename (or, for a device, of the last write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace win16 {

// What an Open removed of the temporaries that earlier writers of the same target left when they
// were ended by force (SIGKILL, a power cut): files of the writer's own name pattern that belong
// to this user and that no live writer holds.
struct StaleTemporaries {
    unsigned files = 0;
    uint64_t bytes = 0;
};

// How much a committed file is worth to the disk. A file of the user's (a setting, a song) is
// synced before it replaces the old one and its folder after; a file made from others that can
// be made again (a hack's saver file) is not, since a sync per file costs a slow disk seconds:
// its writer syncs the folder once at the end (SyncFolder).
enum class Durability { Synced, Rebuildable };

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // an unfinished file is discarded: the target is never touched here

    // False, with Error() and errno set, when the path cannot be written.
    [[nodiscard]] bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    bool WritesDirectly() const { return direct_; }

    // A failed write is remembered and reported by Commit.
    void Write(const void* bytes, std::size_t count);
    // Patches bytes already written (a header's size field). A device that cannot seek keeps
    // what it was given: a stream cannot be patched.
    void WriteAt(uint64_t offset, const void* bytes, std::size_t count);
    uint64_t Written() const { return written_; }

    // Puts the file in place. False, with Error() and errno set, when any write, the sync or the
    // rename failed, or when the program is ending (Abandoned()); the temporary is then gone.
    [[nodiscard]] bool Commit(Durability durability = Durability::Synced);
    void Discard();

    // What the last Open removed beside the target; said on standard error as well.
    StaleTemporaries StaleRemoved() const { return staleRemoved_; }

    // "cannot write PATH: REASON", the reason as the system gives it.
    const std::string& Error() const { return error_; }
    int Errno() const { return errno_; }
    // Refused only because RemoveUnfinishedOutputs ran: the program is ending, nothing to say.
    bool Abandoned() const { return abandoned_; }

  private:
    bool Fail(int error, const std::string& reason = {});
    void WriteFailed(int error);
    void Flush();
    void Release();
    bool HoldTemporary();

    std::string path_;
    std::string target_; // path_ with its links followed
    int fd_ = -1;
    int folder_ = -1; // the target's folder, so a change of directory cannot move the rename
    int slot_ = -1;   // where the temporary is registered for removal on a signal
    std::string tempName_;
    bool direct_ = false;
    bool keepOwner_ = false;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;
    int writeErrno_ = 0;
    std::string error_;
    int errno_ = 0;
    bool abandoned_ = false;
    bool counted_ = false; // this file's failure is in the totals
    StaleTemporaries staleRemoved_;
};

// Writes the whole file through OutputFile. False, with `error` ("cannot write PATH: REASON")
// and errno set, on failure.
[[nodiscard]] bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes,
                                  std::string& error, Durability durability = Durability::Synced);

// Makes the names written into folder durable, where the system allows it.
void SyncFolder(const std::string& folder);

// The checks of Open without creating anything, so a tool can refuse a bad output before it
// does any work. Open checks again, since the file system may change in between.
[[nodiscard]] bool CheckOutputPath(const std::string& path, std::string& error);

// Removes the temporary file of every output not yet in place, and makes every later Open and
// Commit fail as abandoned. Safe to call from a signal handler: a handler that ends the program
// calls it first. Where a program leaves a terminating signal at its default, the layer's own
// handler does so and then ends the program by the same signal.
void RemoveUnfinishedOutputs() noexcept;

// Outputs put in place and outputs that failed (at Open, at the first failed write or at Commit;
// once each, abandoned ones not counted) in this process so far, so a tool can tell that every
// file it expects was written, and stop as soon as one cannot be.
struct OutputTotals {
    unsigned published = 0;
    unsigned failed = 0;
};
OutputTotals OutputFileTotals();

} // namespace win16
