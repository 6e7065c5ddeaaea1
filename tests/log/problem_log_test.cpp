// The problem log: each line reaches standard error and, once opened, the log file with its time
// and program; two processes writing at once lose and mix no line; the file stays small.
#include "fixtures/special_files.h"
#include "fixtures/temp_folder.h"
#include "log/problem_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// getline drops the newline, so the tests compare bare text. A file that does not exist gives an
// empty vector, which the size checks then report as a failure.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each test gets a state folder of its own through XDG_STATE_HOME, so the user's own log stays out
// of it. The log is not opened here: a test opens it, or the child it forks does, because some
// tests need lines from before the opening or a writer in another process.
class ProblemLog : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_STATE_HOME");
        // The value is copied because setenv may invalidate the pointer getenv returned. An empty
        // optional means the variable was not set, which TearDown must tell apart from set but
        // empty.
        saved_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_STATE_HOME", state_.Path().c_str(), 1);
    }
    void TearDown() override {
        // Closed while the folder still exists: state_ is destroyed only after TearDown, and the
        // next test must start with no log open in this process.
        kadenzo::CloseProblemLog();
        if (saved_) {
            setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
    }
    // Spelled out by hand rather than taken from ProblemLogPath, so that the first test can check
    // that function against it.
    std::filesystem::path Log() const { return state_.Path() / "kadenzo" / "kadenzo.log"; }

    TempFolder state_{"kadenzo-log"};
    std::optional<std::string> saved_;
};

TEST_F(ProblemLog, ALineGoesToStandardErrorAlwaysAndToTheLogOnceOpened) {
    EXPECT_EQ(kadenzo::ProblemLogPath(), Log().string());
    ::testing::internal::CaptureStderr();
    kadenzo::ReportProblem("before: only the terminal hears this");
    kadenzo::OpenProblemLog("kadenzo-test");
    kadenzo::ReportProblem("K3_MULTI: one\n");
    kadenzo::SayProblem("Kadenzo: %s and %d\n", "two", 3);
    kadenzo::ReportProblem("four\nfive\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "before: only the terminal hears this\nK3_MULTI: one\nKadenzo: two and 3\nfour\n"
              "five\n");

    // Five lines reach the terminal but four the log: "before" came ahead of the opening.
    // "four\nfive\n" was one call and must still give two records, each with a stamp of its own.
    const std::vector<std::string> lines = Lines(Log());
    ASSERT_EQ(lines.size(), 4u);
    // Group 1 is the text after the stamp. regex_match needs the whole line to fit, so a stray
    // character at either end fails.
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} kadenzo-test\[\d+\]: (.*))");
    std::vector<std::string> said;
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, stamped)) << line;
        said.push_back(match[1]);
    }
    EXPECT_EQ(said,
              (std::vector<std::string>{"K3_MULTI: one", "Kadenzo: two and 3", "four", "five"}));
    // Exactly owner read and write: a bit for group or others fails as well as a missing one.
    EXPECT_EQ(std::filesystem::status(Log()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ProblemLog, TwoProcessesWritingAtOnceLoseAndMixNoLine) {
    constexpr int Writers = 2;
    constexpr int Each = 600; // about 200 KB in all: below the limit, so every line stays
    const std::string padding(120, 'x');
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kadenzo::OpenProblemLog("writer" + std::to_string(w));
            // The terminal is not under test.
            ASSERT_NE(std::freopen((state_.Path() / "stderr").c_str(), "w", stderr), nullptr);
            for (int i = 0; i < Each; ++i) {
                kadenzo::SayProblem("%d %d %s", w, i, padding.c_str());
            }
            // _exit leaves without running destructors, so the child neither removes the folder it
            // shares with the parent nor goes on to the remaining tests.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<int, std::vector<int>> seen;
    // Group 1 is the writer's digit from the stamp, group 2 the same digit from the text. If they
    // differ, one writer's stamp stands before the other's text; a run of x that is not 120 long
    // shows a torn line.
    const std::regex line(R"(.* writer(\d)\[\d+\]: (\d) (\d+) (x+))");
    for (const std::string& text : Lines(Log())) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        EXPECT_EQ(match[1], match[2]);
        EXPECT_EQ(match[4].length(), padding.size());
        seen[std::stoi(match[2])].push_back(std::stoi(match[3]));
    }
    for (int w = 0; w < Writers; ++w) {
        // An ASSERT, because the loop below indexes up to Each - 1 and would read past the end of
        // a shorter vector.
        ASSERT_EQ(seen[w].size(), static_cast<std::size_t>(Each)) << "writer " << w;
        for (int i = 0; i < Each; ++i) {
            EXPECT_EQ(seen[w][i], i); // each writer's lines in its own order
        }
    }
}

TEST_F(ProblemLog, PastItsLimitTheLogMovesAsideOnceAndBeginsAnew) {
    const std::string line(200, 'y');
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kadenzo::OpenProblemLog("kadenzo-test");
        ASSERT_NE(std::freopen((state_.Path() / "stderr").c_str(), "w", stderr), nullptr);
        // The text alone comes to about three limits, before any stamps. Two files of about one
        // limit each cannot hold that, so an older generation has to give way to a newer one.
        for (std::size_t i = 0; i < 3 * kadenzo::ProblemLogLimit / line.size(); ++i) {
            kadenzo::ReportProblem(line);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto older = std::filesystem::path(Log().string() + ".1");
    ASSERT_TRUE(std::filesystem::exists(older));
    EXPECT_LT(std::filesystem::file_size(Log()), kadenzo::ProblemLogLimit);
    // The log moves only once it has reached the limit, so the older file is never smaller than
    // that. It may run over by the line that crossed it: 400 bytes leave room for 200 of text and
    // its stamp.
    EXPECT_LT(std::filesystem::file_size(older), kadenzo::ProblemLogLimit + 2 * line.size());
    EXPECT_GE(std::filesystem::file_size(older), kadenzo::ProblemLogLimit);
}

// What a child that writes `lines` problem lines left on its standard error; its run must end
// within a second whatever stands at the log's place.
std::string RunWriter(const std::filesystem::path& folder, const std::vector<std::string>& lines) {
    const auto started = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        alarm(5); // a writer that blocks is ended, and the test fails on the time below
        // Opened before standard error is redirected, so the file the caller searches holds only
        // what the ReportProblem calls cause.
        kadenzo::OpenProblemLog("kadenzo-test");
        if (std::freopen((folder / "stderr").c_str(), "w", stderr) == nullptr) {
            _exit(3);
        }
        for (const std::string& line : lines) {
            kadenzo::ReportProblem(line);
        }
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    std::ifstream in(folder / "stderr");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character on, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(ProblemLog, ALogThatCannotTakeLinesNeitherBlocksNorGrowsAndSaysWhyOnce) {
    struct Case {
        const char* name;
        // Puts the obstacle at the log's place, after the folder is made afresh and before the
        // writer starts.
        std::function<void(const std::filesystem::path& log)> make;
        // A part of the reason the writer must give. Several are the C library's own error texts,
        // such as the one for opening a FIFO for writing, without blocking, when it has no reader.
        const char* why;
    };
    // Exactly the limit already counts as full, so the first line written must try to move the log
    // aside.
    const auto full = [](const std::filesystem::path& log) {
        std::ofstream(log) << std::string(kadenzo::ProblemLogLimit, 'z');
    };
    const auto node = [](NodeKind kind) {
        return [kind](const std::filesystem::path& log) {
            if (std::optional<std::string> why = MakeNode(log.string(), kind)) {
                GTEST_SKIP() << *why;
            }
        };
    };
    const std::vector<Case> cases = {
        {"a FIFO nobody reads", node(NodeKind::Fifo), "No such device or address"},
        {"a device", node(NodeKind::CharDevice), "it is not a regular file"},
        {"a folder", node(NodeKind::Directory), "Is a directory"},
        {"full, its older generation a folder",
         [&](const std::filesystem::path& log) {
             full(log);
             // A file cannot be renamed over a folder, so the move fails.
             std::filesystem::create_directory(log.string() + ".1");
         },
         "cannot move it to"},
        {"full, its lock a link",
         [&](const std::filesystem::path& log) {
             full(log);
             // The link's target does not exist. The error expected is the one for refusing to
             // follow a link; following it could create a file elsewhere.
             std::filesystem::create_symlink("elsewhere", log.string() + ".lock");
         },
         ".lock: Too many levels of symbolic links"},
        {"full, its lock a folder",
         [&](const std::filesystem::path& log) {
             full(log);
             std::filesystem::create_directory(log.string() + ".lock");
         },
         ".lock: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the last case's log, ".1" and ".lock", which would otherwise obstruct this one
        // too.
        std::filesystem::remove_all(state_.Path() / "kadenzo");
        std::filesystem::create_directories(Log().parent_path());
        c.make(Log());
        // True for the cases that begin with a full log. A FIFO, device or folder has no size
        // worth comparing, so the check at the end passes over it.
        const bool regular = std::filesystem::is_regular_file(Log());
        const auto before = regular ? std::filesystem::file_size(Log()) : 0;
        const std::string said = RunWriter(state_.Path(), {"first", "second", "third"});
        // Three lines are reported, but the explanation may come only with one of them.
        EXPECT_EQ(Count(said, "are no longer kept in"), 1u) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_NE(said.find("third"), std::string::npos) << "the terminal still hears every line";
        if (regular) {
            EXPECT_EQ(std::filesystem::file_size(Log()), before) << "the log stopped growing";
        }
    }
}

// A write that the system cuts short (here a file size limit, as a full disk would) is taken
// back: the next line starts a line of its own, and no half line is left.
TEST_F(ProblemLog, AWriteCutShortLeavesNoHalfLine) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kadenzo::OpenProblemLog("kadenzo-test");
        ASSERT_NE(std::freopen((state_.Path() / "stderr").c_str(), "w", stderr), nullptr);
        ::signal(SIGXFSZ, SIG_IGN);
        kadenzo::ReportProblem("whole");
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        rlimit tight = limit;
        // Room for 20 more bytes, while the date and time with their blanks take 24, so the write
        // is cut inside the stamp. With SIGXFSZ ignored the writer sees a short or failed write
        // instead of being killed. Only the soft limit is lowered, so it can be raised again
        // afterwards.
        tight.rlim_cur = std::filesystem::file_size(Log()) + 20;
        setrlimit(RLIMIT_FSIZE, &tight);
        kadenzo::ReportProblem(std::string(200, 'c'));
        setrlimit(RLIMIT_FSIZE, &limit);
        kadenzo::ReportProblem("after");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::regex stamped(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} kadenzo-test\[\d+\]: (whole|after))");
    const std::vector<std::string> lines = Lines(Log());
    // The cut line must leave nothing at all. A remnant without a newline would run into "after",
    // and that line would not match.
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    }
}

// However long a caller's text, the line kept is short and says what it left out.
TEST_F(ProblemLog, ALongLineIsCutAndSaysSo) {
    kadenzo::OpenProblemLog("kadenzo-test");
    ::testing::internal::CaptureStderr();
    kadenzo::ReportProblem(std::string(300'000, 'r'));
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The 100 bytes allow for the note on what was left out; the log's 200 below allow for the
    // stamp as well.
    EXPECT_LT(said.size(), kadenzo::LongestProblemLine + 100);
    EXPECT_NE(said.find("more bytes left out"), std::string::npos);
    EXPECT_LT(std::filesystem::file_size(Log()), kadenzo::LongestProblemLine + 200);
}

} // namespace
