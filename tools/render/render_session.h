// One run of kadenzo-render after its options are read: it stands where the saver's shell
// stands, with a window of its own for the driver, binds the driver, and plays songs on the
// virtual clock tick by tick until as many as asked have ended, each into a file of its own.
#pragma once

#include "options.h"
#include "private_root.h"
#include "progress.h"

#include "common/error_codes.h"
#include "kernel/output_file.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class RenderSession {
  public:
    RenderSession(const RenderOptions& options, PrivateRoot& root);
    // The tool's exit status: 0 when every song's file was put in place.
    int Run();

  private:
    enum class Step { Next, Done, Failed };

    // Called wherever the tool may have been asked to end: nothing unfinished stays behind.
    void EndIfAsked();
    bool OutputFailed() const;
    int Fail(const std::string& text);
    // The failed song's file is never put in place, and whatever was at its name stays: only
    // whole songs are left behind.
    int FailWith(ErrorCode code);
    int FailOutput();
    // One tick of the saver's timer, and what it meant for the songs.
    Step Tick();
    int Finish();

    const RenderOptions& options_;
    PrivateRoot& root_;
    Progress progress_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    const uint64_t bound_; // the longest song, in microseconds of music
    win16::OutputTotals before_;
    std::vector<std::string> written_;
    unsigned song_ = 1;
    uint64_t songStart_ = 0;
    uint64_t musicMicros_ = 0;
    unsigned cut_ = 0;
    ErrorCode failure_ = NoError;
};
