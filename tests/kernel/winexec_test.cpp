#include "fixtures/ne_file.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "savers/saver_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What the recording program wrote: its process id, then its arguments. Empty when it did not
// run within a few seconds.
std::vector<std::string> RecordedRun(const TempRoot& temp) {
    const std::string path = temp.Folder() + "/args.txt";
    for (int tries = 0; tries < 500 && !fs::exists(path); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool IsGoneOrZombie(const std::string& pid, bool& zombie) {
    std::ifstream stat("/proc/" + pid + "/stat");
    if (!stat) {
        return true;
    }
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    zombie = close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    return false;
}

std::string DosName(const std::string& hostPath) {
    return win16::HostToDosPath(hostPath);
}

// What the stand-in companion started by WinExec recorded of itself (its descriptors, then the
// variables of ours in its environment), the lines that keep asks for, each up to its first
// blank.
std::vector<std::string> RecordedChild(const TempRoot& temp,
                                       const std::function<bool(const std::string&)>& keep) {
    const std::string recorded = temp.Folder() + "/fds.txt";
    fs::remove(recorded);
    EXPECT_GE(WinExec(DosName(KADENZO_RECORD_FDS_PATH).c_str(), 1), 32u);
    std::vector<std::string> lines;
    for (int tries = 0; tries < 500 && !fs::exists(recorded); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(recorded);
    for (std::string line; std::getline(in, line);) {
        if (keep(line)) {
            lines.push_back(line.substr(0, line.find(' ')));
        }
    }
    return lines;
}

} // namespace

// Shell syntax is never interpreted: every word reaches the program as a plain argument, and a
// command hidden in the line does not run.
TEST(WinExec, ShellSyntaxIsOnlyArguments) {
    TempRoot temp;
    const std::string mark = temp.Folder() + "/mark";
    const std::string line = DosName(RECORD_ARGS) + " one ;touch " + mark + " | touch " + mark +
                             " $(touch " + mark + ") `touch " + mark + "` > " + mark + " &&";
    ASSERT_GE(WinExec(line.c_str(), 1), 32u);
    std::vector<std::string> run = RecordedRun(temp);
    const std::vector<std::string> expected = {"one", ";touch",  mark,       "|",      "touch",
                                               mark,  "$(touch", mark + ")", "`touch", mark + "`",
                                               ">",   mark,      "&&"};
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(std::vector<std::string>(run.begin() + 1, run.end()), expected);
    EXPECT_FALSE(fs::exists(mark));
}

TEST(WinExec, ResultsForEachKindOfFile) {
    TempRoot temp;
    temp.WriteText("C:\\WINDOWS\\TEXT.SCR", "just text");
    fs::copy_file(RECORD_ARGS, temp.HostPath("C:\\WINDOWS\\NOEXEC.EXE"));
    fs::permissions(temp.HostPath("C:\\WINDOWS\\NOEXEC.EXE"),
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
    fixtures::NeLayout hosted;
    hosted.description = "SCRNSAVE : Test";
    hosted.hostProgram = RECORD_ARGS;
    temp.WriteFile("C:\\WINDOWS\\HOSTED.SCR", fixtures::BuildNeFile(hosted));
    temp.WriteFile("C:\\WINDOWS\\NOHOST.SCR", fixtures::NeFileWithDescription("SCRNSAVE : No"));
    fixtures::NeLayout missing = hosted;
    missing.hostProgram = temp.Folder() + "/no-such-program";
    temp.WriteFile("C:\\WINDOWS\\MISSING.SCR", fixtures::BuildNeFile(missing));
    fixtures::NeLayout textHost = hosted;
    textHost.hostProgram = temp.HostPath("C:\\WINDOWS\\TEXT.SCR");
    temp.WriteFile("C:\\WINDOWS\\TEXTHOST.SCR", fixtures::BuildNeFile(textHost));
    fixtures::NeLayout unended = hosted; // the NE header overwrites the path's end
    unended.neHeaderOffset = 0x48;
    temp.WriteFile("C:\\WINDOWS\\UNENDED.SCR", fixtures::BuildNeFile(unended));

    // A started program's result is an instance number of 32 or more, its own for each start.
    constexpr UINT AnInstance = 0;
    struct Row {
        int line;
        std::string command;
        UINT result;
        bool runs;
    };
    const Row rows[] = {
        {1, "", 2, false},
        {2, "   ", 2, false},
        {3, "C:\\WINDOWS\\NONE.SCR -s", 2, false},
        {4, "C:\\WINDOWS\\TEXT.SCR -s", 11, false},
        {5, "C:\\WINDOWS\\NOEXEC.EXE", 11, false}, // no permission to run it
        {6, "C:\\WINDOWS\\NOHOST.SCR -s", 11, false},
        {7, "C:\\WINDOWS\\MISSING.SCR -s", 11, false},
        {8, "C:\\WINDOWS\\TEXTHOST.SCR -s", 11, false},
        {9, "C:\\WINDOWS\\UNENDED.SCR -s", 11, false},
        {10, "c:\\windows\\hosted.scr -s", AnInstance, true},
        {11, "HOSTED.SCR\t-s", AnInstance, true}, // a bare name is searched for; tabs are blanks
        {12, DosName(RECORD_ARGS) + " -s", AnInstance, true},
    };
    for (const Row& row : rows) {
        fs::remove(temp.Folder() + "/args.txt");
        UINT result = WinExec(row.command.c_str(), 1);
        if (row.result == AnInstance) {
            EXPECT_GE(result, 32u) << "row " << row.line;
        } else {
            EXPECT_EQ(result, row.result) << "row " << row.line;
        }
        if (!row.runs) {
            continue;
        }
        std::vector<std::string> run = RecordedRun(temp);
        ASSERT_EQ(run.size(), 2u) << "row " << row.line;
        EXPECT_EQ(run[1], "-s") << "row " << row.line;
    }
}

TEST(WinExec, TheChildIsReapedWithoutWaiting) {
    TempRoot temp;
    ASSERT_GE(WinExec((DosName(RECORD_ARGS) + " x").c_str(), 1), 32u);
    std::vector<std::string> run = RecordedRun(temp);
    ASSERT_FALSE(run.empty());
    bool zombie = false;
    bool gone = false;
    for (int tries = 0; tries < 500 && !gone; ++tries) {
        gone = IsGoneOrZombie(run[0], zombie);
        if (!gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(gone) << "process " << run[0] << (zombie ? " is a zombie" : " still runs");
}

// Each start has an instance number of its own, by which its end can be waited for, once: the
// status it exited with, or 128 + the signal that ended it; and the end descriptor wakes a poll
// loop when it comes.
TEST(WinExec, AStartedProgramsEndIsWaitedForByItsInstance) {
    TempRoot temp;
    const std::string program = DosName(RECORD_ARGS);
    int ends = win16::ProgramEndDescriptor();
    ASSERT_GE(ends, 0);
    uint64_t cleared = 0;
    while (read(ends, &cleared, sizeof cleared) > 0) {
    }

    UINT exits = WinExec((program + " --exit 3").c_str(), 1);
    UINT waits = WinExec((program + " --wait").c_str(), 1);
    ASSERT_GE(exits, 32u);
    ASSERT_GE(waits, 32u);
    EXPECT_NE(exits, waits);
    EXPECT_EQ(win16::WaitForProgram(exits, std::chrono::seconds(30)), 3);
    EXPECT_EQ(win16::WaitForProgram(exits, std::chrono::seconds(0)), -1) << "an end is given once";
    pollfd woken{ends, POLLIN, 0};
    EXPECT_EQ(poll(&woken, 1, 0), 1) << "the end descriptor is readable after an end";

    EXPECT_EQ(win16::WaitForProgram(waits, std::chrono::milliseconds(50)), std::nullopt);
    EXPECT_TRUE(win16::EndProgram(waits));
    EXPECT_EQ(win16::WaitForProgram(waits, std::chrono::seconds(30)), 128 + SIGTERM);
    EXPECT_FALSE(win16::EndProgram(waits)) << "an ended program is not signalled";
    EXPECT_EQ(win16::WaitForProgram(0x7FFF, std::chrono::seconds(0)), -1) << "never started";
}

namespace {

void WriteSaverFile(const TempRoot& temp, const char* dosPath, const win16::SaverFile& saver) {
    std::string why;
    std::vector<uint8_t> bytes = win16::MakeSaverFile(saver, &why);
    ASSERT_FALSE(bytes.empty()) << why;
    temp.WriteFile(dosPath, bytes);
}

void WriteScript(const std::string& path, const std::string& text, bool executable = true) {
    std::ofstream(path) << text;
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
}

} // namespace

// A saver file's stored arguments reach its host program first, each as it stands; the caller's
// follow them unless the file drops them. A "#!" script runs as a program does, directly or as a
// saver file's host; one without permission to run does not. Files made before arguments could
// be stored pass the caller's alone (the rows above).
TEST(WinExec, StoredArgumentsAndScripts) {
    TempRoot temp;
    const std::string script = temp.Folder() + "/record.sh";
    // The script hands its arguments on to the recording program, so the rows read one record.
    WriteScript(script, std::string("#!/bin/sh\nexec '") + RECORD_ARGS + "' script \"$@\"\n");
    WriteScript(temp.Folder() + "/closed.sh", "#!/bin/sh\nexit 0\n", false);
    temp.WriteText("C:\\WINDOWS\\HASH.SCR", "# a comment, no #! line\n");

    win16::SaverFile saver;
    saver.description = "SCRNSAVE : Stored";
    saver.hostPath = RECORD_ARGS;
    saver.moduleName = "STORED";
    saver.arguments = {"--root", "two words", "$(touch x)", ""};
    WriteSaverFile(temp, "C:\\WINDOWS\\PASSED.SCR", saver);
    saver.callerArguments = win16::CallerArguments::Dropped;
    WriteSaverFile(temp, "C:\\WINDOWS\\DROPPED.SCR", saver);
    saver.hostPath = script;
    saver.arguments = {"-a"};
    WriteSaverFile(temp, "C:\\WINDOWS\\SCRIPT.SCR", saver);

    constexpr UINT AnInstance = 0;
    struct Row {
        int line;
        std::string command;
        UINT result;
        std::vector<std::string> arguments; // as the recording program saw them
    };
    const Row rows[] = {
        {1,
         "C:\\WINDOWS\\PASSED.SCR -s",
         AnInstance,
         {"--root", "two words", "$(touch x)", "", "-s"}},
        {2,
         "C:\\WINDOWS\\DROPPED.SCR -s -window-id 0x1",
         AnInstance,
         {"--root", "two words", "$(touch x)", ""}},
        {3, "C:\\WINDOWS\\SCRIPT.SCR /s", AnInstance, {"script", "-a"}},
        {4, DosName(script) + " -s x", AnInstance, {"script", "-s", "x"}},
        {5, DosName(temp.Folder() + "/closed.sh") + " -s", 11, {}},
        {6, "C:\\WINDOWS\\HASH.SCR -s", 11, {}},
    };
    for (const Row& row : rows) {
        fs::remove(temp.Folder() + "/args.txt");
        UINT result = WinExec(row.command.c_str(), 1);
        if (row.result != AnInstance) {
            EXPECT_EQ(result, row.result) << "row " << row.line;
            continue;
        }
        EXPECT_GE(result, 32u) << "row " << row.line;
        std::vector<std::string> run = RecordedRun(temp);
        ASSERT_FALSE(run.empty()) << "row " << row.line;
        EXPECT_EQ(std::vector<std::string>(run.begin() + 1, run.end()), row.arguments)
            << "row " << row.line;
    }
    EXPECT_FALSE(fs::exists(temp.HostPath("C:\\WINDOWS\\x")));
}

namespace {

// The number a program wrote to a file of the test's, once it has; 0 when it did not within a
// few seconds.
pid_t PidWritten(const std::string& path) {
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream in(path);
        pid_t pid = 0;
        if (in >> pid && pid > 0) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

pid_t GroupOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string state;
    pid_t parent = 0, group = 0;
    fields >> state >> parent >> group;
    return group;
}

bool Ends(pid_t pid) {
    bool zombie = false;
    for (int tries = 0; tries < 300; ++tries) {
        if (IsGoneOrZombie(std::to_string(pid), zombie)) {
            return true;
        }
        if (zombie) {
            return true; // ended; whoever is its parent now reaps it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// What a saver started ends with it. Each program runs in a process group of its own, so that
// EndStartedPrograms ends what it started in turn (a script's own child); one that ignores
// SIGTERM is killed once the grace is up, and the call waits not much longer than that.
TEST(WinExec, EndStartedProgramsEndsEachGroupWithinTheGrace) {
    TempRoot temp;
    const std::string at = temp.Folder() + "/";
    WriteScript(at + "parent.sh", "#!/bin/sh\nsleep 60 &\necho $! >" + at + "child\necho $$ >" +
                                      at + "parent\nwait\n");
    WriteScript(at + "stubborn.sh", "#!/bin/sh\ntrap '' TERM\necho $$ >" + at +
                                        "stubborn\nwhile :; do sleep 0.05; done\n");
    ASSERT_GE(WinExec(DosName(at + "parent.sh").c_str(), 1), 32u);
    ASSERT_GE(WinExec(DosName(at + "stubborn.sh").c_str(), 1), 32u);
    pid_t parent = PidWritten(at + "parent"), child = PidWritten(at + "child");
    pid_t stubborn = PidWritten(at + "stubborn");
    ASSERT_GT(parent, 0);
    ASSERT_GT(child, 0);
    ASSERT_GT(stubborn, 0);
    EXPECT_EQ(GroupOf(parent), parent) << "a group of its own";
    EXPECT_EQ(GroupOf(child), parent) << "what it starts is in its group";
    EXPECT_EQ(GroupOf(stubborn), stubborn);
    EXPECT_NE(GroupOf(parent), getpgrp());

    constexpr auto Grace = std::chrono::milliseconds(300);
    auto began = std::chrono::steady_clock::now();
    win16::EndStartedPrograms(Grace);
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, Grace - std::chrono::milliseconds(10)) << "the stubborn one had its grace";
    EXPECT_LT(took, Grace + std::chrono::seconds(2)) << "and no wait beyond it";
    EXPECT_TRUE(Ends(parent));
    EXPECT_TRUE(Ends(child)) << "the script's own child ends with it";
    EXPECT_TRUE(Ends(stubborn)) << "SIGTERM ignored, SIGKILL after the grace";

    auto again = std::chrono::steady_clock::now();
    win16::EndStartedPrograms(Grace);
    EXPECT_LT(std::chrono::steady_clock::now() - again, Grace) << "nothing left to wait for";
}

// A descriptor handed down reaches what WinExec starts under its own number, named in the
// variable asked for, and nothing else does: not a descriptor left open without close-on-exec
// below it or above it, not a variable of that name the parent had, not the descriptor once it
// is no longer handed down.
TEST(WinExec, AHandedDownDescriptorIsInheritedUnderItsNumberAndNothingElseIs) {
    TempRoot temp;
    int leaked[2] = {-1, -1};
    ASSERT_EQ(pipe(leaked), 0); // without close-on-exec: the kind a library may leave behind
    const int handed = fcntl(leaked[0], F_DUPFD_CLOEXEC, leaked[1] + 3); // past a gap
    ASSERT_GE(handed, 0);
    const int above = fcntl(leaked[0], F_DUPFD, handed + 1);
    ASSERT_GT(above, handed);
    setenv("KADENZO_TEST_FEED", "99", 1); // the parent's own value goes
    win16::InheritDescriptor("KADENZO_TEST_FEED", handed);
    auto run = [&] {
        // Its descriptors, and the one variable this test is about.
        return RecordedChild(temp, [](const std::string& line) {
            return line.find('=') == std::string::npos || line.rfind("KADENZO_TEST_FEED=", 0) == 0;
        });
    };
    const std::string number = std::to_string(handed);
    EXPECT_EQ(run(),
              (std::vector<std::string>{"0", "1", "2", number, "KADENZO_TEST_FEED=" + number}));
    EXPECT_NE(fcntl(handed, F_GETFD) & FD_CLOEXEC, 0) << "still close-on-exec here";
    win16::InheritDescriptor("KADENZO_TEST_FEED", -1);
    EXPECT_EQ(run(), (std::vector<std::string>{"0", "1", "2", "KADENZO_TEST_FEED=99"}));
    unsetenv("KADENZO_TEST_FEED");
    for (int fd : {leaked[0], leaked[1], handed, above}) {
        close(fd);
    }
}

// Where a hack's picture needs a program between it and the screen, a hack's saver file starts
// that program with the hack and its arguments; a saver file of any other program starts as ever.
TEST(WinExec, HacksStartThroughTheProgramAskedForAndNothingElseDoes) {
    TempRoot temp;
    win16::SaverFile hack;
    hack.description = "SCRNSAVE : A hack";
    hack.hostPath = temp.Folder() + "/hack";
    hack.moduleName = "HACK";
    hack.hackName = "hack";
    hack.arguments = {"--root"};
    hack.callerArguments = win16::CallerArguments::Dropped;
    WriteScript(hack.hostPath, "#!/bin/sh\nexit 0\n");
    WriteSaverFile(temp, "C:\\WINDOWS\\HACK.SCR", hack);
    win16::SaverFile ours = hack;
    ours.hackName.clear();
    ours.hostPath = RECORD_ARGS;
    WriteSaverFile(temp, "C:\\WINDOWS\\OURS.SCR", ours);

    win16::StartHacksThrough(RECORD_ARGS);
    for (const auto& [command, expected] :
         {std::pair<std::string, std::vector<std::string>>{"C:\\WINDOWS\\HACK.SCR -s",
                                                           {hack.hostPath, "--root"}},
          {"C:\\WINDOWS\\OURS.SCR -s", {"--root"}}}) {
        fs::remove(temp.Folder() + "/args.txt");
        EXPECT_GE(WinExec(command.c_str(), 1), 32u) << command;
        std::vector<std::string> run = RecordedRun(temp);
        ASSERT_FALSE(run.empty()) << command;
        EXPECT_EQ(std::vector<std::string>(run.begin() + 1, run.end()), expected) << command;
    }
    win16::StartHacksThrough("");
}

// What a started program is told comes from the kernel's table by name, in place of whatever this
// process's own environment says: a variable set there, none for one withheld, and the root the
// kernel started on (the stand-in writes its record under $KADENZO_ROOT, so a root taken from
// this process's environment would leave no record). This process's own environment stays as it
// was.
TEST(WinExec, AChildIsToldWhatTheInheritanceTableSaysInPlaceOfTheParentsEnvironment) {
    TempRoot temp;
    setenv("KADENZO_ROOT", "/nonexistent-kadenzo-root", 1);
    setenv("KADENZO_TEST_WINDOW", "0x99", 1);
    setenv("KADENZO_TEST_GONE", "parent", 1);
    setenv("KADENZO_TEST_KEPT", "parent", 1);
    win16::InheritVariable("KADENZO_TEST_WINDOW", "0x1234");
    win16::InheritVariable("KADENZO_TEST_GONE", std::nullopt);
    std::vector<std::string> told = RecordedChild(temp, [](const std::string& line) {
        return line.rfind("KADENZO_ROOT=", 0) == 0 || line.rfind("KADENZO_TEST_", 0) == 0;
    });
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told,
              (std::vector<std::string>{"KADENZO_ROOT=" + win16::RootFolder(),
                                        "KADENZO_TEST_KEPT=parent", "KADENZO_TEST_WINDOW=0x1234"}));
    EXPECT_STREQ(std::getenv("KADENZO_TEST_WINDOW"), "0x99");
    EXPECT_STREQ(std::getenv("KADENZO_TEST_GONE"), "parent");
    for (const char* name : {"KADENZO_TEST_WINDOW", "KADENZO_TEST_GONE"}) {
        win16::InheritVariable(name, std::nullopt);
    }
    for (const char* name :
         {"KADENZO_ROOT", "KADENZO_TEST_WINDOW", "KADENZO_TEST_GONE", "KADENZO_TEST_KEPT"}) {
        unsetenv(name);
    }
}

// While the monitor is off a started hack is stopped and goes on after; a program that is no
// hack runs on, unless everything is stopped; and programs ended while stopped still hear the
// SIGTERM and go at once.
TEST(WinExec, AHackPausesWhileTheMonitorIsOffAndAnOtherProgramRunsOn) {
    TempRoot temp;
    const std::string ticks = temp.Folder() + "/ticks";
    const std::string script =
        "#!/bin/sh\nwhile :; do echo \"$0\" >>'" + ticks + "'; sleep 0.02; done\n";
    win16::SaverFile hack;
    hack.description = "SCRNSAVE : A hack";
    hack.hostPath = temp.Folder() + "/hack";
    hack.moduleName = "HACK";
    hack.hackName = "hack";
    hack.callerArguments = win16::CallerArguments::Dropped;
    WriteScript(hack.hostPath, script);
    WriteSaverFile(temp, "C:\\WINDOWS\\HACK.SCR", hack);
    win16::SaverFile ours = hack;
    ours.hackName.clear();
    ours.hostPath = temp.Folder() + "/ours";
    WriteScript(ours.hostPath, script);
    WriteSaverFile(temp, "C:\\WINDOWS\\OURS.SCR", ours);
    ASSERT_GE(WinExec("C:\\WINDOWS\\HACK.SCR -s", 1), 32u);
    ASSERT_GE(WinExec("C:\\WINDOWS\\OURS.SCR -s", 1), 32u);

    // How many lines each has written so far.
    auto count = [&](const std::string& who) {
        std::ifstream in(ticks);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            n += line == who ? 1 : 0;
        }
        return n;
    };
    auto grows = [&](const std::string& who) {
        const int before = count(who);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return count(who) > before;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(grows(hack.hostPath)) << "the hack runs";
    win16::PauseStartedHacks(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a line being written
    EXPECT_FALSE(grows(hack.hostPath)) << "the hack is stopped while the monitor is off";
    EXPECT_TRUE(grows(ours.hostPath)) << "what is no hack runs on";
    win16::PauseStartedHacks(false);
    EXPECT_TRUE(grows(hack.hostPath)) << "the hack goes on with the monitor";

    // Where only the saver hears of the monitor, our own program is stopped too, and both go on.
    win16::PauseStartedHacks(true, win16::Pausing::Everything);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(grows(hack.hostPath)) << "the hack is stopped with everything";
    EXPECT_FALSE(grows(ours.hostPath)) << "our program is stopped with everything";
    win16::PauseStartedHacks(false);
    EXPECT_TRUE(grows(ours.hostPath)) << "our program goes on with the monitor";
    EXPECT_TRUE(grows(hack.hostPath)) << "the hack goes on with the monitor";

    win16::PauseStartedHacks(true, win16::Pausing::Everything);
    const auto start = std::chrono::steady_clock::now();
    win16::EndStartedPrograms(std::chrono::seconds(3));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << "the stopped hack heard its SIGTERM";
}
