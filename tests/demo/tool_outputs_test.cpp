// kadenzo-score and kadenzo-mkscr write through the layer's one output writer: whatever their
// output names, a link's target is replaced, and a FIFO, a directory or a read-only file is
// refused at once with the reason, and stays as it was.
#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built command-line tools as real processes against output paths that already hold
// something, and checks what is left there afterwards. The test makes one node per tool and row,
// passes its name as the last argument through RunTool, then compares exit status, standard error
// and the node's type. All runs share one temporary folder, so each output gets its own number,
// while stderr.txt is overwritten by each run and must be read before the next one.
struct ToolRun {
    int status;
    std::string errors;
};

// The shell changes into the folder first, so bare names such as song.score resolve there. A shell
// that did not exit normally gives -1, which matches no row's status.
ToolRun RunTool(const fs::path& folder, const std::string& command) {
    const char* build = std::getenv("KADENZO_BUILD_DIR");
    const std::string errors = (folder / "stderr.txt").string();
    // A tool that waited on the FIFO would be ended here, and the row would fail.
    const int status = std::system(("cd " + folder.string() + " && timeout -s KILL 20 " +
                                    std::string(build != nullptr ? build : ".") + "/bin/" +
                                    command + " 2>" + errors)
                                       .c_str());
    std::ifstream in(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(in), {})};
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at the link itself, where stat would report the type of its target. 0 means nothing
// could be examined at the path, and it equals none of the expected types.
mode_t TypeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

} // namespace

TEST(ToolOutputs, ALinkIsFollowedAndAnythingElseIsKept) {
    const TempFolder folder("kz-tool-out");
    std::ofstream(folder / "song.score") << "track a channel=1\n C4/4\n";
    struct Tool {
        const char* name;
        std::string command; // the output's name follows
    } tools[] = {
        {"kadenzo-score", "kadenzo-score song.score "},
        {"kadenzo-mkscr", "kadenzo-mkscr --description 'SCRNSAVE : Test' --host /bin/true "},
    };
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> make; // makes the node at the path
        int status;
        const char* message;
        mode_t typeAfter;
    };
    const Row rows[] = {
        {"a link",
         [](const fs::path& p) {
             std::ofstream(p.string() + ".target") << "old";
             // The link's text is a bare file name, which resolves from the link's own folder.
             fs::create_symlink(p.filename().string() + ".target", p);
         },
         0, "", S_IFLNK},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); }, 1, "is a FIFO", S_IFIFO},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, 1, "Is a directory",
         S_IFDIR},
        {"a read-only file",
         [](const fs::path& p) {
             std::ofstream(p) << "old";
             ::chmod(p.c_str(), 0444);
         },
         1, "read-only", S_IFREG},
    };
    int number = 0;
    for (const Tool& tool : tools) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(tool.name) + ", " + row.what);
            // The counter runs on across both tools: OUT1.MID to OUT4.MID, then OUT5.SCR to
            // OUT8.SCR.
            const std::string name = "OUT" + std::to_string(++number) +
                                     (std::string(tool.name) == "kadenzo-score" ? ".MID" : ".SCR");
            const fs::path path = folder / name;
            row.make(path);
            const ToolRun run = RunTool(folder.Path(), tool.command + name);
            EXPECT_EQ(run.status, row.status) << run.errors;
            // The link row's empty message is found at position 0 of any text, so that row demands
            // nothing of standard error.
            EXPECT_NE(run.errors.find(row.message), std::string::npos) << run.errors;
            EXPECT_EQ(TypeOf(path), row.typeAfter);
            if (row.status == 0) {
                EXPECT_NE(Read(path.string() + ".target"), "old") << "the target is the new file";
            } else if (row.typeAfter == S_IFREG) {
                // Only the regular file is read back: opening the FIFO for reading would wait for
                // a writer.
                EXPECT_EQ(Read(path), "old");
            }
        }
    }
    // No name the test creates begins with a dot, so one that does is a tool's leftover.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
}
