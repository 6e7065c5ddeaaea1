// A usage error of the small tools says the one problem and where help is, on one line of
// standard error, and ends with 2; the whole usage is for --help alone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the built programs through the shell with faulty arguments and checks the exit status and
// the exact shape of what reaches standard error. Each row pairs a command with a fragment of its
// expected message. The rows share one temporary folder and one errors file, which the redirection
// empties before each run.
TEST(ToolUsage, AUsageErrorIsOneLineNamingTheProblem) {
    const std::string build = KADENZO_BUILD_DIR;
    std::string folder = (std::filesystem::temp_directory_path() / "kz-usage-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so folder holds the real name only after this call.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    struct Row {
        const char* command; // a program of build/bin and its arguments
        const char* says;
    } rows[] = {
        {"kadenzo-score", "a SCORE and at least one OUTPUT are needed"},
        {"kadenzo-score tune.score", "at least one OUTPUT is needed after the SCORE"},
        {"kadenzo-score --playlist LIST.JKB", "--playlist needs OUTPUT.JKB and at least one"},
        {"kadenzo-mkscr", "--description TEXT is needed"},
        {"kadenzo-mkscr --description 'SCRNSAVE : x' OUT.SCR", "--host PROGRAM is needed"},
        {"kadenzo-mkscr --description 'SCRNSAVE : x' --host /bin/x", "the output file OUT.SCR"},
        {"kadenzo-mkscr --frob", "unknown option --frob"},
        {"kadenzo-mkscr --host", "--host needs a value"},
        {"kadenzo-mkscr A.SCR B.SCR", "one output file only, not also B.SCR"},
        {"kadenzo-companion", "it runs with -s (or /s)"},
        {"kadenzo-companion -x", "its one argument is -s (or /s)"},
    };
    const std::string errors = folder + "/errors";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        int status = std::system(
            ("cd " + folder + " && " + build + "/bin/" + row.command + " >/dev/null 2>" + errors)
                .c_str());
        // WEXITSTATUS has meaning only for a normal exit, so this check comes first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        std::ifstream in(errors);
        std::string said((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        EXPECT_NE(said.find("; try --help\n"), std::string::npos) << said;
        // The first newline must also be the last character: "a\nb\n" gives 1 against 3 and fails.
        // Empty output would pass here, as both sides become npos, so the checks above must catch
        // it.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
