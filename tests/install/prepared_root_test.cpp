// The root prepared whole or not at all: first starts killed at any moment each leave a root that
// the next start completes to what an uninterrupted one makes; savers started at once on a new
// root find it whole, one of them having prepared it; and a working driver link is never
// replaced by one to a driver that is not there.
#include "fixtures/temp_folder.h"
#include "fixtures/temp_root.h"
#include "install/root_install.h"
#include "kernel/host.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

install::Installation BuildTree() {
    return {KADENZO_BUILD_DIR "/bin", KADENZO_BUILD_DIR "/lib/K3_MULTI.DLL",
            KADENZO_BUILD_DIR "/demo"};
}

// Every file and link below the root (not through the drive links), with its bytes or target;
// the lock, which any start may make, is left out.
std::map<std::string, std::string> Contents(const std::string& root) {
    std::map<std::string, std::string> found;
    for (auto at = fs::recursive_directory_iterator(root); at != fs::recursive_directory_iterator();
         ++at) {
        const std::string name = at->path().lexically_relative(root).string();
        if (name == install::PrepareLock) {
            continue;
        }
        if (at->is_symlink()) {
            found[name] = "-> " + fs::read_symlink(at->path()).string();
        } else if (at->is_regular_file()) {
            std::ifstream in(at->path(), std::ios::binary);
            found[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            found[name] = "(folder)";
        }
    }
    return found;
}

// The names whose contents differ between two roots, for a failure's message.
std::string Difference(const std::map<std::string, std::string>& got,
                       const std::map<std::string, std::string>& want) {
    std::string names;
    for (const auto& [name, content] : got) {
        auto other = want.find(name);
        if (other == want.end()) {
            names += " +" + name;
        } else if (other->second != content) {
            names += " ~" + name;
        }
    }
    for (const auto& [name, content] : want) {
        if (got.count(name) == 0) {
            names += " -" + name;
        }
    }
    return names.empty() ? " (none)" : names;
}

// What a start does to the root before the program runs: the kernel on it, then the preparation.
// In a child, whose exit says 0 when the steps ran, 1 when they had run before, 2 on a failure.
pid_t StartOn(const std::string& root) {
    const pid_t child = fork();
    if (child == 0) {
        bool ran = false;
        if (!win16::StartKernel(root)) {
            _exit(2);
        }
        install::Report report =
            install::PrepareRootOnce(BuildTree(), install::Preparation::Unmarked, &ran);
        _exit(!report.Ok() ? 2 : ran ? 0 : 1);
    }
    return child;
}

int Status(pid_t child) {
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PreparedRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        // The machine's own hacks stay out of it, so that every root gets the same.
        setenv("KADENZO_HACK_PROGRAMS", (work_.Path() / "no-hacks").c_str(), 1);
        setenv("KADENZO_HACK_SETTINGS", (work_.Path() / "no-hacks").c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Status(StartOn(Reference())), 0);
        took_ = std::chrono::steady_clock::now() - started;
        reference_ = Contents(Reference());
        ASSERT_EQ(reference_.count(install::PreparedMark), 1u);
    }
    void TearDown() override {
        unsetenv("KADENZO_HACK_PROGRAMS");
        unsetenv("KADENZO_HACK_SETTINGS");
    }
    std::string Reference() const { return (work_.Path() / "reference").string(); }

    TempFolder work_{"kadenzo-prepared"};
    std::chrono::steady_clock::duration took_{};
    std::map<std::string, std::string> reference_;
};

TEST_F(PreparedRoot, FirstStartsKilledEarlyEachLeaveARootTheNextStartCompletes) {
    constexpr int Starts = 10;
    int interrupted = 0;
    for (int i = 0; i < Starts; ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        const std::string root = (work_.Path() / ("root" + std::to_string(i))).string();
        const pid_t first = StartOn(root);
        // Spread over the first part of the time a whole preparation takes (which counts the
        // start of a process too), from the very start on.
        std::this_thread::sleep_for(took_ * i / (2 * (Starts - 1)));
        kill(first, SIGKILL);
        interrupted += Status(first) == 128 + SIGKILL ? 1 : 0;
        const int next = Status(StartOn(root));
        EXPECT_TRUE(next == 0 || next == 1) << next;
        const auto contents = Contents(root);
        EXPECT_TRUE(contents == reference_) << "differs in" << Difference(contents, reference_);
    }
    EXPECT_GE(interrupted, 3) << "the kills came too late to cut a preparation";
}

TEST_F(PreparedRoot, SaversStartedAtOnceOnANewRootFindItWholeAndOnePreparesIt) {
    constexpr int AtOnce = 8;
    for (int round = 0; round < 4; ++round) {
        const std::string root = (work_.Path() / ("shared" + std::to_string(round))).string();
        std::vector<pid_t> starts;
        for (int i = 0; i < AtOnce; ++i) {
            starts.push_back(StartOn(root));
        }
        std::map<int, int> statuses;
        for (pid_t start : starts) {
            ++statuses[Status(start)];
        }
        EXPECT_EQ(statuses[0], 1) << "round " << round << ": one start prepares it";
        EXPECT_EQ(statuses[1], AtOnce - 1) << "round " << round << ": the others find it done";
        const auto contents = Contents(root);
        EXPECT_TRUE(contents == reference_)
            << "round " << round << " differs in" << Difference(contents, reference_);
    }
}

// kadenzo-prepare, or a start, from an installation whose driver is gone: a link that works
// stays, and where there is none no link to nothing is made.
TEST(DriverLink, AWorkingLinkIsNeverReplacedByOneToAMissingDriver) {
    TempRoot root;
    install::Installation from = BuildTree();
    from.driver = root.Folder() + "/uninstalled/K3_MULTI.DLL";
    fs::create_directories(root.HostPath("C:\\KADENZO3"));
    const std::string link = root.HostPath("C:\\KADENZO3") + "/K3_MULTI.DLL";
    fs::create_symlink(BuildTree().driver, link);
    install::Report report = install::PrepareRoot(from);
    EXPECT_TRUE(report.Ok()) << testing::PrintToString(report.failed);
    EXPECT_EQ(fs::read_symlink(link), fs::path(BuildTree().driver));

    fs::remove(link);
    report = install::PrepareRoot(from);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_NE(report.failed[0].find("the installed driver " + from.driver + " is missing"),
              std::string::npos)
        << report.failed[0];
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

} // namespace
