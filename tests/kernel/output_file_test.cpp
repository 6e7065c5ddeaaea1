// The one output writer against everything a user's path may name. Every node is made in the
// test's own folder (device nodes with mknod there, never the system's), and every row checks
// both what was written and that the node at the path is what it was.
#include "fixtures/private_files.h"
#include "fixtures/special_files.h"
#include "fixtures/temp_folder.h"
#include "fixtures/temp_root.h"
#include "kernel/kernel.h"
#include "kernel/output_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives the whole file as bytes. A file that cannot be opened reads as an empty string, so whether
// a file exists is checked with Names or TypeOf.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mode is set after the text is written and the stream closed, so a file can be filled and
// then made read-only, and the umask has no say in the result.
void Put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Lists names beginning with a dot too, which is how a temporary left behind is noticed. Only the
// top level is listed.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Takes one output through Open, Write and Commit. The result of Write is not looked at, because a
// failed write comes out at Commit. On failure the error text is copied out before the OutputFile
// is destroyed.
bool Publish(const std::string& path, const std::string& text, std::string& error) {
    win16::OutputFile file;
    if (!file.Open(path)) {
        error = file.Error();
        return false;
    }
    file.Write(text.data(), text.size());
    if (!file.Commit()) {
        error = file.Error();
        return false;
    }
    return true;
}

// Uses lstat, so a link is reported as a link and not as what it leads to. With no node at the
// path the result is 0, which the rows use for outputs that must not appear.
mode_t TypeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

} // namespace

// For each row the test makes the node, asks CheckOutputPath for its verdict, tries a real write,
// and then looks at the bytes, the type of the node and the names in the folder. All rows share
// one folder, so names made by earlier rows are still there.
TEST(OutputFile, EachKindOfTargetIsReplacedWrittenOrRefusedAndNeverDestroyed) {
    TempFolder folder("kz-output");
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* name;
        std::function<bool(const TempFolder&)> make; // false: the node cannot be made here
        const char* path;                            // the output, within the folder
        bool written;
        const char* message;  // part of the error when refused
        // For a link this is the target, not the path that was opened. It is empty where there is
        // nothing to read back, as with a device, whose contents are not checked.
        const char* readBack; // the file that holds the new bytes (or the old ones)
        const char* expected;
        mode_t typeAfter; // what the output's own node is afterwards
    };
    const Row rows[] = {
        {"a new file", [](auto&) { return true; }, "new.wav", true, "", "new.wav", "NEW", S_IFREG},
        {"an older file", [](auto& f) { return Put(f / "old.wav", "OLD", 0640), true; }, "old.wav",
         true, "", "old.wav", "NEW", S_IFREG},
        {"a link to a file",
         [](auto& f) {
             // The link is relative, so it is resolved in its own folder. The target must get the
             // new bytes while the link stays a link.
             Put(f / "target.wav", "OLD");
             return ::symlink("target.wav", (f / "link.wav").c_str()) == 0;
         },
         "link.wav", true, "", "target.wav", "NEW", S_IFLNK},
        {"a chain of links",
         [](auto& f) {
             // The first link is absolute and the second relative, and the file at the end lies in
             // another folder. The writer has to follow both and leave both in place.
             fs::create_directory(f / "deep");
             Put(f / "deep/end.wav", "OLD");
             return ::symlink("deep/end.wav", (f / "mid.wav").c_str()) == 0 &&
                    ::symlink((f / "mid.wav").c_str(), (f / "chain.wav").c_str()) == 0;
         },
         "chain.wav", true, "", "deep/end.wav", "NEW", S_IFLNK},
        {"a link to nothing yet",
         [](auto& f) { return ::symlink("made.wav", (f / "dangling.wav").c_str()) == 0; },
         "dangling.wav", true, "", "made.wav", "NEW", S_IFLNK},
        {"a private null device",
         [](auto& f) { return !MakeNode(f / "null", NodeKind::CharDevice); }, "null", true, "", "",
         "", S_IFCHR},
        {"a link to a private null device",
         [](auto& f) {
             // MakeNode gives a false value on success, hence the negation.
             return !MakeNode(f / "null2", NodeKind::CharDevice) &&
                    ::symlink("null2", (f / "to-null.wav").c_str()) == 0;
         },
         "to-null.wav", true, "", "", "", S_IFLNK},
        {"a FIFO", [](auto& f) { return ::mkfifo((f / "fifo").c_str(), 0644) == 0; }, "fifo", false,
         "is a FIFO", "", "", S_IFIFO},
        {"a block device", [](auto& f) { return MakeBlockDevice(f / "disk"); }, "disk", false,
         "is a block device", "", "", S_IFBLK},
        {"a socket", [](auto& f) { return !MakeNode(f / "sock", NodeKind::Socket); }, "sock", false,
         "is a socket", "", "", S_IFSOCK},
        {"a directory", [](auto& f) { return fs::create_directory(f / "dir.wav"); }, "dir.wav",
         false, "Is a directory", "", "", S_IFDIR},
        {"a name ending in a slash", [](auto&) { return true; }, "slash.wav/", false,
         "Is a directory", "", "", 0},
        {"a read-only file", [](auto& f) { return Put(f / "ro.wav", "OLD", 0444), true; }, "ro.wav",
         false, "read-only", "ro.wav", "OLD", S_IFREG},
        {"a link to a read-only file",
         [](auto& f) {
             // The refusal comes from the target, and the message has to say that the given path
             // is a link to it.
             Put(f / "ro2.wav", "OLD", 0444);
             return ::symlink("ro2.wav", (f / "to-ro.wav").c_str()) == 0;
         },
         "to-ro.wav", false, "(a link to", "ro2.wav", "OLD", S_IFLNK},
        {"a loop of links",
         [](auto& f) {
             return ::symlink("loop-b", (f / "loop-a").c_str()) == 0 &&
                    ::symlink("loop-a", (f / "loop-b").c_str()) == 0;
         },
         "loop-a", false, "Too many levels of symbolic links", "", "", S_IFLNK},
        {"a folder that is a file", [](auto& f) { return Put(f / "plain", "OLD"), true; },
         "plain/out.wav", false, "Not a directory", "plain", "OLD", 0},
        {"a folder that is not there", [](auto&) { return true; }, "nowhere/out.wav", false,
         "No such file or directory", "", "", 0},
        // Root may create files in any folder, so this row means something only without it; the
        // read-only file system below refuses root too.
        {"a folder without write permission",
         [root](auto& f) {
             fs::create_directory(f / "locked");
             ::chmod((f / "locked").c_str(), 0555);
             // Returning false for root skips the row, since root would be let into the folder
             // despite its mode.
             return !root;
         },
         "locked/out.wav", false, "Permission denied", "", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.make(folder)) {
            std::printf("[ SKIPPED  ] %s: %s\n", row.name,
                        std::strcmp(row.path, "locked/out.wav") == 0
                            ? "root may create files in any folder (the read-only file system "
                              "case below refuses root too)"
                            : "this node cannot be made here (mknod or bind refused)");
            continue;
        }
        const std::string path = folder / row.path;
        // Taken after the row's own node is made and before the check, so a temporary left by
        // either the check or the write would show.
        const std::set<std::string> before = Names(folder.Path());
        std::string checkError;
        // The check made in advance must agree with the real write, both in its verdict and, for a
        // refusal, in its exact words.
        const bool checked = win16::CheckOutputPath(path, checkError);
        std::string error;
        const bool written = Publish(path, "NEW", error);
        EXPECT_EQ(written, row.written) << error;
        EXPECT_EQ(checked, row.written) << checkError;
        if (!row.written) {
            EXPECT_NE(error.find(row.message), std::string::npos) << error;
            EXPECT_NE(error.find("cannot write " + path), std::string::npos) << error;
            EXPECT_EQ(error, checkError);
        }
        if (*row.readBack != '\0') {
            EXPECT_EQ(Read(folder / row.readBack), row.expected);
        }
        EXPECT_EQ(TypeOf(path), row.typeAfter);
        // Nothing else appears and nothing goes: no temporary is left behind.
        std::set<std::string> after = Names(folder.Path());
        // One new name is allowed, the output itself. For the link to nothing that is made.wav,
        // not dangling.wav. The name deep/end.wav is not in the top-level list either, but erasing
        // it there changes nothing.
        if (row.written && !before.contains(row.readBack) && *row.readBack != '\0') {
            after.erase(row.readBack);
        }
        EXPECT_EQ(after, before);
    }
    struct stat info {};
    ASSERT_EQ(::stat((folder / "old.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";
    ASSERT_EQ(::stat((folder / "new.wav").c_str(), &info), 0);
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 the new file has mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask) << "a new file is made as any other";
}

// Whichever way an unfinished output ends, the old file must keep its bytes and the temporary must
// go.
TEST(OutputFile, AnUnfinishedFileNeverReplacesTheOldOne) {
    TempFolder folder("kz-output");
    const std::string path = folder / "take.wav";
    struct Row {
        const char* name;
        std::function<void(win16::OutputFile&)> end;
    };
    const Row rows[] = {
        {"discarded", [](win16::OutputFile& f) { f.Discard(); }},
        {"destroyed while open", [](win16::OutputFile&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Put(path, "OLD");
        {
            // The inner block ends the life of the writer before the checks; the second row relies
            // on the destructor alone.
            win16::OutputFile file;
            ASSERT_TRUE(file.Open(path)) << file.Error();
            file.Write("NEW", 3);
            EXPECT_EQ(Names(folder.Path()).size(), 2u) << "the temporary sits beside it";
            row.end(file);
        }
        EXPECT_EQ(Read(path), "OLD");
        EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"take.wav"});
    }
}

// Both writers are open on the same path at once, so each needs a temporary of its own, and each
// Commit must put a complete file in place.
TEST(OutputFile, TwoWritersToOneOutputNeverMixTheirBytes) {
    TempFolder folder("kz-output");
    const std::string path = folder / "shared.mid";
    // An old writer's fixed temporary name, planted as a link to a file of the user's.
    Put(folder / "precious", "MINE");
    // A writer that opened the output's name with ".part" added would follow this link and
    // overwrite the file named precious.
    ASSERT_EQ(::symlink("precious", (folder / "shared.mid.part").c_str()), 0);

    win16::OutputFile first;
    win16::OutputFile second;
    ASSERT_TRUE(first.Open(path)) << first.Error();
    ASSERT_TRUE(second.Open(path)) << second.Error();
    const std::string a(200000, 'a');
    const std::string b(150000, 'b');
    // The writes alternate in quarters, 50000 bytes of a and 37500 of b, so a shared temporary
    // would hold both letters.
    for (int i = 0; i < 4; ++i) {
        first.Write(a.data(), a.size() / 4);
        second.Write(b.data(), b.size() / 4);
    }
    // The second writer commits first and its file is then replaced by the first one's. The
    // lengths differ, 150000 and 200000, so leftover bytes would show as well.
    ASSERT_TRUE(second.Commit()) << second.Error();
    EXPECT_EQ(Read(path), b);
    ASSERT_TRUE(first.Commit()) << first.Error();
    EXPECT_EQ(Read(path), a) << "the last to finish is the file, whole";
    EXPECT_EQ(Read(folder / "precious"), "MINE");
    EXPECT_EQ(Names(folder.Path()),
              (std::set<std::string>{"precious", "shared.mid", "shared.mid.part"}));
}

// Finds the writer's descriptors by looking through /proc/self/fd for links that lead into the
// test folder, and requires the close-on-exec flag on each.
TEST(OutputFile, ItsDescriptorsAreNotInheritedByProgramsItStarts) {
    TempFolder folder("kz-output");
    win16::OutputFile file;
    ASSERT_TRUE(file.Open(folder / "K3OUT.WAV")) << file.Error();
    int mine = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The form with an error code is used so that a descriptor that cannot be read is passed
        // over and does not throw.
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || !target.starts_with(folder.Path().string())) {
            continue;
        }
        ++mine;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
    }
    // Without this count the test would pass even if the loop had matched no descriptor at all.
    EXPECT_EQ(mine, 2) << "the temporary file and its folder";
}

TEST(OutputFile, AFullOrReadOnlyFileSystemIsReportedAsItIs) {
    TempFolder folder("kz-output");
    PrivateMount disk(folder.Path(), 64);
    // Mounting may be refused on the machine that runs the test; the test is then skipped with the
    // reason.
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    const std::string path = disk.Path() + "/K3OUT.WAV";
    Put(path, "the older take");

    win16::OutputFile file;
    ASSERT_TRUE(file.Open(path)) << file.Error();
    // The totals cover the whole process, so only the difference from this point is checked.
    const win16::OutputTotals before = win16::OutputFileTotals();
    const std::vector<uint8_t> block(16384, 0x55);
    // Eight blocks of 16384 bytes come to 131072, more than the small file system can take.
    // Writing goes on after the first failure to show that the later calls do not count as further
    // failures.
    for (int i = 0; i < 8; ++i) {
        file.Write(block.data(), block.size());
    }
    EXPECT_EQ(win16::OutputFileTotals().failed - before.failed, 1u) << "known at the first write";
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(win16::OutputFileTotals().failed - before.failed, 1u) << "counted once";
    // Commit reports the cause of the first failure, which must not be lost in the writes that
    // followed it.
    EXPECT_EQ(file.Errno(), ENOSPC);
    EXPECT_NE(file.Error().find("No space left on device"), std::string::npos) << file.Error();
    EXPECT_EQ(Read(path), "the older take");
    // The temporary is gone although the writer object still exists, so the full disk gets its
    // space back without waiting for the destructor.
    EXPECT_EQ(Names(disk.Path()), std::set<std::string>{"K3OUT.WAV"});

    ASSERT_TRUE(disk.MakeReadOnly());
    // Replacing a file and making one take different starting points, but both need a temporary in
    // the folder, and both must name the same cause.
    struct Row {
        const char* name;
        const char* path;
    } rows[] = {{"the older file", "K3OUT.WAV"}, {"a new file", "NEW.WAV"}};
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(Publish(disk.Path() + "/" + row.path, "NEW", error)) << row.name;
        EXPECT_NE(error.find("Read-only file system"), std::string::npos) << error;
    }
    EXPECT_EQ(Read(path), "the older take");
}

// A signal that ends the program removes every unfinished output, whether the program leaves
// the signal at its default (the layer's own handler) or handles it and calls the cleanup.
TEST(OutputFile, ASignalThatEndsTheProgramLeavesNoTemporary) {
    TempFolder folder("kz-output");
    const std::string path = folder / "K3OUT.WAV";
    Put(path, "OLD");
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        // The child sends one byte through this pipe once its output is open, so the signal cannot
        // arrive before there is a temporary to remove.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0}; // SIGQUIT would leave a core file
            ::setrlimit(RLIMIT_CORE, &noCore);
            // A signal this test's runner ignores is given back to its default.
            for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) {
                // An ignored signal stays ignored across fork, and the child would then sleep on
                // in pause. This is done before Open, so the signals are at their defaults by the
                // time there is an output.
                struct sigaction old {};
                if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
                    std::signal(s, SIG_DFL);
                }
            }
            win16::OutputFile file;
            // The child leaves through _exit, so it runs neither destructors nor the rest of the
            // test run. The codes 3 and 4 mean that no signal ended it.
            if (!file.Open(path)) {
                ::_exit(3);
            }
            file.Write("NEW", 3);
            ::write(ready[1], "x", 1);
            ::pause();
            ::_exit(4);
        }
        ::close(ready[1]);
        // The parent has closed its own write end, so if the child dies early the read gives 0
        // instead of waiting forever.
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(Names(folder.Path()).size(), 2u);
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Cleaning up must not turn the signal into an ordinary exit: whoever started the program
        // still has to see which signal ended it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "ends by its own signal, status " << status;
        EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"K3OUT.WAV"});
        EXPECT_EQ(Read(path), "OLD");
    }
}

// This runs in a child because the cleanup holds for the rest of the process: after it no output
// can be opened, which would spoil the tests that follow.
TEST(OutputFile, AfterTheCleanupNothingMoreIsPutInPlace) {
    TempFolder folder("kz-output");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        win16::OutputFile open;
        if (!open.Open(folder / "open.wav")) {
            ::_exit(1);
        }
        open.Write("x", 1);
        win16::RemoveUnfinishedOutputs();
        win16::OutputFile late;
        // An output opened after the cleanup must be refused, and Abandoned tells this refusal
        // apart from an ordinary error.
        const bool refused = !late.Open(folder / "late.wav") && late.Abandoned();
        ::_exit(!open.Commit() && open.Abandoned() && refused ? 0 : 2);
    }
    // Exit status 0 stands for all the conditions together: the open output was not committed, the
    // late one was not opened, and both say they were abandoned.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Names(folder.Path()).empty());
}

TEST(OutputFile, TotalsCountWhatWasPutInPlaceAndWhatFailed) {
    TempFolder folder("kz-output");
    const win16::OutputTotals before = win16::OutputFileTotals();
    std::string error;
    EXPECT_TRUE(Publish(folder / "one", "1", error));
    // The path is the folder itself, so the write is refused and counts as one failure.
    EXPECT_FALSE(Publish(folder.Path(), "2", error));
    {
        // An output that is opened and then dropped counts neither as published nor as failed.
        win16::OutputFile discarded;
        ASSERT_TRUE(discarded.Open(folder / "three"));
    }
    const win16::OutputTotals after = win16::OutputFileTotals();
    EXPECT_EQ(after.published - before.published, 1u);
    EXPECT_EQ(after.failed - before.failed, 1u);
}

namespace {

// A writer in a child process that opens `path`, writes `bytes` bytes and waits, unfinished, for
// whatever the test does to it.
pid_t StartUnfinishedWriter(const std::string& path, std::size_t bytes) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        win16::OutputFile file;
        if (!file.Open(path)) {
            ::_exit(3);
        }
        const std::string data(bytes, 'k');
        file.Write(data.data(), data.size());
        // Writing over the first byte leaves the length as it was, so the temporary holds exactly
        // the number of bytes asked for. The counts of removed bytes depend on that.
        file.WriteAt(0, "K", 1); // flushes the buffer to the temporary
        ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(4);
    }
    ::close(ready[1]);
    char byte = 0;
    // The child's id is tested first, so a failed fork does not get as far as the read.
    const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started ? child : -1;
}

// Waiting after the kill makes sure that the writer is really gone when this returns. SIGKILL
// cannot be handled, so the child gets no chance to clean up.
void KillAndReap(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace

// SIGKILL leaves no writer to remove its temporary; the next writer of the same target removes
// each one whose writer is gone, and nothing that merely looks like one.
TEST(OutputFile, TheNextWriterRemovesWhatKilledWritersLeftAndNothingElse) {
    TempFolder folder("kz-output");
    const std::string path = folder / "K3OUT.WAV";
    Put(path, "OLD");
    // One that lives on, and five at once that are killed: a writer started after a kill would
    // already remove its leftovers.
    const pid_t live = StartUnfinishedWriter(path, 10);
    ASSERT_GT(live, 0);
    // Holds the target and the temporary of the live writer. It is taken before the other writers
    // start, so that it can serve later as the list of what must remain.
    const std::set<std::string> liveTemporary = Names(folder.Path());
    std::vector<pid_t> writers;
    for (int i = 0; i < 5; ++i) {
        writers.push_back(StartUnfinishedWriter(path, 1000));
        ASSERT_GT(writers.back(), 0);
    }
    for (pid_t writer : writers) {
        KillAndReap(writer);
    }
    // The target, the live writer's temporary and the five left behind: 1 + 1 + 5 = 7.
    ASSERT_EQ(Names(folder.Path()).size(), 7u) << "five temporaries left by SIGKILL";

    // What must stay, though its name comes close: none is a temporary that this writer made.
    struct Kept {
        const char* name;
        // This text also selects how the entry is made in the loop below, so a change of wording
        // here must be made there too.
        const char* why;
    };
    const Kept kept[] = {
        {".K3OUT.WAV.abc", "a suffix of another length"},
        {".K3OUT.WAV.ab-dEF", "a letter the writer never uses"},
        {".OTHER.WAV.abcDEF", "another target's"},
        {"K3OUT.WAV.abcDEF", "no leading dot"},
        {".K3OUT.WAV.Link12", "a link"},
        {".K3OUT.WAV.Fold12", "a folder"},
        {".K3OUT.WAV.Fifo12", "a FIFO"},
        {".K3OUT.WAV.Nobody", "another user's"},
    };
    Put(folder / "precious", "MINE");
    for (const Kept& row : kept) {
        const std::string at = folder / row.name;
        if (std::string(row.why) == "a link") {
            ASSERT_EQ(::symlink("precious", at.c_str()), 0);
        } else if (std::string(row.why) == "a folder") {
            ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
        } else if (std::string(row.why) == "a FIFO") {
            ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
        } else {
            Put(at, "not ours");
        }
        // Only root can give a file away. Without root the file stays the test's own, and the
        // writer may then take it for one of its leftovers.
        if (std::string(row.why) == "another user's" && ::geteuid() == 0) {
            ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
        }
    }

    win16::OutputFile clean;
    // The leftovers are removed during Open, so the count can be read before anything is written
    // or committed.
    ASSERT_TRUE(clean.Open(path)) << clean.Error();
    const win16::StaleTemporaries removed = clean.StaleRemoved();
    clean.Write("NEW", 3);
    ASSERT_TRUE(clean.Commit()) << clean.Error();
    EXPECT_EQ(removed.files, 5u);
    // Five files of 1000 bytes each. The live writer's 10 bytes must not be among them.
    EXPECT_EQ(removed.bytes, 5000u);
    EXPECT_EQ(Read(path), "NEW");
    std::set<std::string> expected = liveTemporary; // the target and the live writer's
    expected.insert("precious");
    for (const Kept& row : kept) {
        // The entry for another user is expected to stay only when its owner could really be
        // changed.
        if (std::string(row.why) != "another user's" || ::geteuid() == 0) {
            expected.insert(row.name);
        }
    }
    std::set<std::string> names = Names(folder.Path());
    if (::geteuid() != 0) {
        // Erasing works whether or not the file was removed, so the comparison holds in both
        // cases.
        names.erase(".K3OUT.WAV.Nobody"); // ours after all without root: removal is allowed
    }
    EXPECT_EQ(names, expected) << "only the killed writers' temporaries went";
    EXPECT_EQ(Read(folder / "precious"), "MINE");

    // Once its writer is killed too, the next write takes the last one.
    KillAndReap(live);
    win16::OutputFile last;
    ASSERT_TRUE(last.Open(path)) << last.Error();
    EXPECT_EQ(last.StaleRemoved().files, 1u);
    // These are the 10 bytes of the writer that was spared before: what protected its temporary
    // was the running process, not the name.
    EXPECT_EQ(last.StaleRemoved().bytes, 10u);
    last.Discard();
}

// The same holds for a profile write killed between its write and its rename.
TEST(OutputFile, AProfileWriteRemovesWhatAKilledProfileWriteLeft) {
    TempRoot root;
    root.WriteText("C:\\WINDOWS\\CONTROL.INI", "[Kadenzo]\r\nSONG=A.MID\r\n");
    const std::string path = root.HostPath("C:\\WINDOWS\\CONTROL.INI");
    const std::string windows = fs::path(path).parent_path().string();
    const std::set<std::string> before = Names(windows);
    // The killed writer aims at the same file as the profile call, so its leftover has the name
    // that a killed profile write would leave.
    const pid_t writer = StartUnfinishedWriter(path, 100);
    ASSERT_GT(writer, 0);
    KillAndReap(writer);
    // Makes sure that there is a leftover to remove; otherwise the comparison after the profile
    // write would prove nothing.
    ASSERT_EQ(Names(windows).size(), before.size() + 1);
    EXPECT_TRUE(WritePrivateProfileString("Kadenzo", "SONG", "B.MID", "CONTROL.INI"));
    // The same names as at the start: the leftover is gone, and the profile write has left no
    // temporary of its own.
    EXPECT_EQ(Names(windows), before);
    EXPECT_EQ(root.ReadText("C:\\WINDOWS\\CONTROL.INI"), "[Kadenzo]\r\nSONG=B.MID\r\n");
}
