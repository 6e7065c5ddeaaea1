// The root prepared once and whole. "The root folder exists" says nothing: the kernel makes the
// folder before the steps run, a first start may be killed halfway, and an earlier release
// marked nothing at all. So a root counts as prepared only by its mark, written once every step
// has run; every start that finds no mark runs the steps (they keep every
// choice made before), and so completes what an interrupted start left. Savers started at once
// on a new root take turns under a lock: one prepares, the others find its mark.
#include "install/root_install.h"

#include "kernel/host.h"
#include "kernel/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace install {
namespace {

constexpr const char* MarkText =
    "Kadenzo has prepared this Windows root. Remove this file, and the next start of the saver\n"
    "gives the root again whatever it lacks, keeping every choice made.\n";
// How long a start waits for another that prepares the same root; a first preparation takes some
// milliseconds. One that is not done by then is taken to hang, and this start runs on the root as
// it is (the next start completes it).
constexpr auto LockLimit = std::chrono::seconds(2);
constexpr auto LockPause = std::chrono::milliseconds(10);

bool Marked(const std::string& root) {
    struct stat info {};
    return ::lstat((root + "/" + PreparedMark).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

Report PrepareRootOnce(const Installation& from, Preparation when, bool* ran, bool (*stopped)()) {
    Report report;
    if (ran != nullptr) {
        *ran = false;
    }
    const std::string root = win16::RootFolder();
    if (root.empty() || (when == Preparation::Unmarked && Marked(root))) {
        return report;
    }
    const std::string lockPath = root + "/" + PrepareLock;
    const int lock =
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (lock < 0) {
        report.failed.push_back("lock: cannot open " + lockPath + ": " + std::strerror(errno));
        return report;
    }
    const auto until = std::chrono::steady_clock::now() + LockLimit;
    bool held = false;
    while (!(held = ::flock(lock, LOCK_EX | LOCK_NB) == 0) &&
           std::chrono::steady_clock::now() < until && (stopped == nullptr || !stopped())) {
        std::this_thread::sleep_for(LockPause);
    }
    if (!held) {
        ::close(lock);
        if (stopped == nullptr || !stopped()) {
            report.failed.push_back("lock: another start has been preparing " + root +
                                    " for too long; this one runs on it as it is");
        }
        return report;
    }
    // Another start may have prepared it while this one waited.
    if (when == Preparation::Always || !Marked(root)) {
        report = PrepareRoot(from);
        if (ran != nullptr) {
            *ran = true;
        }
        // Every step has run: what failed is said, and stays for kadenzo-ini prepare or setup to
        // mend, since a step that fails here (no driver installed, a file that cannot be
        // written) fails the same way at every start.
        std::string why;
        if (!win16::WriteWholeFile(
                root + "/" + PreparedMark,
                {reinterpret_cast<const uint8_t*>(MarkText), std::strlen(MarkText)}, why)) {
            report.failed.push_back(std::string("mark: ") + why);
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return report;
}

} // namespace install
