// The saver program without a display: it says so, ends on Enter from a pipe, and SIGTERM,
// SIGINT, SIGHUP and SIGPIPE end it as a key does, at any moment, so the driver is released
// before it exits. Nothing in its settings can hang it, and its lock tells another saver from a
// lock that cannot be made.
#include "driver_install.h"
#include "fixtures/song_builders.h"
#include "fixtures/special_files.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

enum class Stdin { Pipe, DevNull, Given };

struct Saver {
    pid_t pid = -1;
    int input = -1;  // the write end of its stdin pipe
    int errors = -1; // the read end of its stderr
};

struct Launch {
    Stdin in = Stdin::Pipe;
    std::vector<std::string> environment; // added to ours
    std::optional<uid_t> user;            // run as this user (the test runs as root)
    int given = -1;                       // the standard input for Stdin::Given
};

Saver Start(const TempRoot& root, const std::string& log, const Launch& how) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("KADENZO_ROOT=", 0) != 0) {
            env.push_back(v);
        }
    }
    env.push_back("KADENZO_ROOT=" + root.Folder());
    env.push_back("KADENZO_TESTDRIVER_LOG=" + log);
    env.insert(env.end(), how.environment.begin(), how.environment.end());
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    int inPipe[2], errPipe[2];
    EXPECT_EQ(pipe2(inPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    char saver[] = KADENZO_SAVER_PATH;
    char run[] = "/s";
    char* argv[] = {saver, run, nullptr};
    Saver result;
    if (how.user) {
        // posix_spawn cannot change the user, so this start forks; the child only makes calls
        // that are safe between fork and exec.
        int in = how.in == Stdin::Pipe ? inPipe[0] : -1;
        result.pid = fork();
        if (result.pid == 0) {
            if (in >= 0) {
                dup2(in, 0);
            }
            dup2(errPipe[1], 2);
            if (setgroups(0, nullptr) != 0 || setgid(*how.user) != 0 || setuid(*how.user) != 0) {
                _exit(126);
            }
            execve(saver, argv, envp.data());
            _exit(127);
        }
        EXPECT_GT(result.pid, 0);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (how.in == Stdin::Pipe) {
            posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        } else if (how.in == Stdin::Given) {
            posix_spawn_file_actions_adddup2(&actions, how.given, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        // Nothing of this test process reaches the saver, so what it holds is its own.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        EXPECT_EQ(posix_spawn(&result.pid, saver, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    close(inPipe[0]);
    close(errPipe[1]);
    result.input = inPipe[1];
    result.errors = errPipe[0];
    return result;
}

Saver Start(const TempRoot& root, const std::string& log, Stdin in) {
    return Start(root, log, Launch{in, {}, {}});
}

std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

std::string ReadLog(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the saver has bound the driver, which it does while creating its window.
bool WaitUntilBound(const std::string& log) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadLog(log).find("DetachClient") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string Drain(int fd) {
    std::string text;
    char buffer[512];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    return text;
}

// Reads the saver's stderr into said until it holds text or limit passes; whether it does.
bool WaitForSaid(int fd, std::string& said, const std::string& text,
                 std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (said.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[512];
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return said.find(text) != std::string::npos;
        }
        said.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

const char* SignalName(int signal) {
    return signal == SIGTERM  ? "SIGTERM"
           : signal == SIGINT ? "SIGINT"
           : signal == SIGHUP ? "SIGHUP"
                              : "SIGPIPE";
}

TEST(SaverProcess, EndsOnEnterAndOnStopSignalsReleasingTheDriver) {
    struct Row {
        const char* what;
        Stdin in;
        int signal;           // 0: press Enter instead
        bool closeInputFirst; // the writer goes away first: the saver keeps running
    };
    const Row rows[] = {
        {"Enter on a pipe", Stdin::Pipe, 0, false},
        {"SIGTERM", Stdin::Pipe, SIGTERM, false},
        {"SIGINT", Stdin::Pipe, SIGINT, false},
        {"SIGHUP", Stdin::Pipe, SIGHUP, false},
        {"SIGPIPE", Stdin::Pipe, SIGPIPE, false},
        {"SIGTERM with stdin from /dev/null", Stdin::DevNull, SIGTERM, false},
        {"SIGTERM after the pipe's writer has gone", Stdin::Pipe, SIGTERM, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempRoot root;
        testdriver::Install(root);
        std::string log = root.Folder() + "/driver.log";
        Saver saver = Start(root, log, row.in);
        ASSERT_GT(saver.pid, 0);
        ASSERT_TRUE(WaitUntilBound(log));
        if (row.closeInputFirst) {
            close(saver.input);
            saver.input = -1;
        }
        std::this_thread::sleep_for(200ms);
        int status = 0;
        ASSERT_EQ(waitpid(saver.pid, &status, WNOHANG), 0) << "running until told to end";
        if (row.signal != 0) {
            kill(saver.pid, row.signal);
        } else {
            ASSERT_EQ(write(saver.input, "\n", 1), 1);
        }
        std::optional<int> exit = WaitFor(saver.pid, 2000ms);
        ASSERT_TRUE(exit) << "did not end";
        EXPECT_EQ(*exit, 0);
        std::string calls = ReadLog(log);
        EXPECT_NE(calls.find("ShutdownDriver"), std::string::npos) << calls;
        if (saver.input >= 0) {
            close(saver.input);
        }
        EXPECT_NE(Drain(saver.errors).find("no display"), std::string::npos);
    }
}

// An Enter typed on the terminal before the saver started, while make demo was still building
// it, is not a key press for the saver; one typed while it runs ends it.
TEST(SaverProcess, EnterTypedBeforeTheStartDoesNotEndTheSaver) {
    TempRoot root;
    testdriver::Install(root);
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    int typing = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(typing, 0);
    ASSERT_EQ(write(terminal, "\n", 1), 1);
    pollfd line{typing, POLLIN, 0};
    ASSERT_EQ(poll(&line, 1, 2000), 1) << "the early Enter waits on the terminal";
    std::string log = root.Folder() + "/driver.log";
    Launch how;
    how.in = Stdin::Given;
    how.given = typing;
    Saver saver = Start(root, log, how);
    ASSERT_GT(saver.pid, 0);
    ASSERT_TRUE(WaitUntilBound(log));
    std::this_thread::sleep_for(300ms);
    int status = 0;
    EXPECT_EQ(waitpid(saver.pid, &status, WNOHANG), 0) << "the early Enter ended the saver";
    ASSERT_EQ(write(terminal, "\n", 1), 1);
    EXPECT_EQ(WaitFor(saver.pid, 2000ms), 0);
    close(saver.input);
    Drain(saver.errors);
    close(typing);
    close(terminal);
}

// A configured song that cannot play leaves the saver silent but running, and the user who
// started it from a terminal reads why, once.
TEST(SaverProcess, AWrongSongIsNamedOnStandardErrorAndTheSaverRuns) {
    TempRoot root;
    testdriver::Installation how;
    how.song = "C:\\KADENZO3\\NOPE.MID";
    testdriver::Install(root, how);
    std::string log = root.Folder() + "/driver.log";
    Saver saver = Start(root, log, Stdin::Pipe);
    ASSERT_GT(saver.pid, 0);
    ASSERT_TRUE(WaitUntilBound(log));
    ASSERT_EQ(write(saver.input, "\n", 1), 1);
    std::optional<int> exit = WaitFor(saver.pid, 2000ms);
    close(saver.input);
    ASSERT_TRUE(exit) << "did not end";
    EXPECT_EQ(*exit, 0);
    std::string said = Drain(saver.errors);
    const std::string line = "SONG=C:\\KADENZO3\\NOPE.MID in CONTROL.INI names no file";
    std::size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said once: " << said;
}

struct Finished {
    std::optional<int> status;
    std::string out;
    std::string errors;
};

// Runs the saver with these arguments and no display, its output read to the end.
Finished RunWithoutDisplay(const std::string& root, std::vector<std::string> arguments) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("KADENZO_ROOT=", 0) != 0) {
            env.push_back(v);
        }
    }
    env.push_back("KADENZO_ROOT=" + root);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string saver = KADENZO_SAVER_PATH;
    std::vector<char*> argv{saver.data()};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, saver.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    Finished finished;
    finished.out = Drain(outPipe[0]); // both are short, so neither pipe fills while one is read
    finished.errors = Drain(errPipe[0]);
    finished.status = WaitFor(pid, 5000ms);
    return finished;
}

// Every argument Windows passes keeps its meaning; --help and --version answer as on Linux, and
// setup that cannot be shown says so and fails.
TEST(SaverProcess, ArgumentsWithoutADisplay) {
    struct Row {
        std::vector<std::string> arguments;
        int status;
        const char* out;    // a part of standard output, or "" for none
        const char* errors; // a part of standard error, or "" for none
        bool makesRoot;     // the root is prepared (only what runs the saver or setup)
    };
    const Row rows[] = {
        {{"--help"}, 0, "Usage: kadenzo-saver [/s | /c | --check]", "", false},
        {{"-h"}, 0, "Usage: kadenzo-saver [/s | /c | --check]", "", false},
        {{"--version"}, 0, "kadenzo-saver " KADENZO_VERSION, "", false},
        {{"/c"}, 1, "", "the setup dialog needs a display", true},
        {{"-C"}, 1, "", "the setup dialog needs a display", true},
        {{"c"}, 1, "", "(DISPLAY is not set)", true},
        {{}, 1, "", "the setup dialog needs a display", true},
        {{"--HELP"}, 1, "", "the setup dialog needs a display", true}, // not ours: setup
        {{"--help", "/s"}, 1, "", "the setup dialog needs a display", true},
        {{"/p"}, 1, "", "the setup dialog needs a display", true},
        {{"-root"}, 1, "", "the saver framework's window is on a display", true},
        {{"-window-id", "zz"}, 2, "", "\"zz\" is not a window id", false},
    };
    for (const Row& row : rows) {
        std::string trace;
        for (const std::string& argument : row.arguments) {
            trace += "'" + argument + "' ";
        }
        SCOPED_TRACE(trace);
        TempRoot scratch;
        const std::string root = scratch.Folder() + "/root";
        Finished finished = RunWithoutDisplay(root, row.arguments);
        ASSERT_TRUE(finished.status) << "did not end";
        EXPECT_EQ(*finished.status, row.status) << finished.errors;
        if (*row.out) {
            EXPECT_NE(finished.out.find(row.out), std::string::npos) << finished.out;
        } else {
            EXPECT_EQ(finished.out, "");
        }
        if (*row.errors) {
            EXPECT_NE(finished.errors.find(row.errors), std::string::npos) << finished.errors;
        } else {
            EXPECT_EQ(finished.errors, "");
        }
        EXPECT_EQ(access(root.c_str(), F_OK) == 0, row.makesRoot);
    }
}

// Setup that cannot open writes nothing into a root that is there: not even the saver files of
// a hack installed since, which setup brings in only once its dialog shows.
TEST(SaverProcess, SetupWithoutADisplayWritesNoSaverFile) {
    TempRoot scratch;
    const std::string root = scratch.Folder() + "/root";
    ASSERT_TRUE(RunWithoutDisplay(root, {"/c"}).status); // the root, as a first start makes it
    const std::string hacks = scratch.Folder() + "/hacks";
    std::filesystem::create_directories(hacks);
    std::ofstream(hacks + "/tidepools.xml")
        << "<?xml version=\"1.0\"?>\n<screensaver name=\"tidepools\" _label=\"Tide Pools\">\n"
           "  <command arg=\"--root\"/>\n</screensaver>\n";
    std::ofstream(hacks + "/tidepools") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(hacks + "/tidepools", std::filesystem::perms::owner_all);
    setenv("KADENZO_HACK_PROGRAMS", hacks.c_str(), 1);
    setenv("KADENZO_HACK_SETTINGS", hacks.c_str(), 1);
    Finished finished = RunWithoutDisplay(root, {"/c"});
    unsetenv("KADENZO_HACK_PROGRAMS");
    unsetenv("KADENZO_HACK_SETTINGS");
    ASSERT_TRUE(finished.status);
    EXPECT_EQ(*finished.status, 1);
    EXPECT_NE(finished.errors.find("nothing was changed"), std::string::npos) << finished.errors;
    EXPECT_FALSE(std::filesystem::exists(root + "/drive_c/WINDOWS/tidepools.scr"));
}

} // namespace

namespace {

// The descriptors of a process above standard error that would survive an exec, each as
// "N TARGET"; empty when every one of them is close-on-exec.
std::vector<std::string> InheritableDescriptors(pid_t pid) {
    std::vector<std::string> open;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string number = entry.path().filename().string();
        if (std::stoi(number) <= 2) {
            continue;
        }
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + number);
        std::string line;
        unsigned long flags = 0;
        while (std::getline(info, line)) {
            if (line.rfind("flags:", 0) == 0) {
                flags = std::stoul(line.substr(6), nullptr, 8);
            }
        }
        std::error_code error;
        if ((flags & O_CLOEXEC) == 0) {
            open.push_back(number + " " +
                           std::filesystem::read_symlink(entry.path(), error).string());
        }
    }
    return open;
}

} // namespace

// A companion may outlive the saver, so it must hold nothing of the saver's: only standard
// input, output and error reach it, and every descriptor the saver itself holds is
// close-on-exec, the instance lock, the signal pipe and the driver's open output among them.
TEST(SaverProcess, TheCompanionInheritsOnlyTheStandardDescriptors) {
    struct Row {
        const char* what;
        bool realDriver; // K3_MULTI.DLL writing a MIDI file, which it holds open while playing
    };
    for (const Row& row : {Row{"the test driver", false}, Row{"K3_MULTI writing a file", true}}) {
        SCOPED_TRACE(row.what);
        TempRoot root;
        testdriver::Installation how;
        how.screen = win16::HostToDosPath(KADENZO_RECORD_FDS_PATH);
        if (row.realDriver) {
            how.midiDll = "K3_MULTI.DLL";
            how.libraryFile = "C:\\KADENZO3\\K3_MULTI.DLL";
            how.linkTo = KADENZO_DRIVER_PATH;
            how.song = "C:\\KADENZO3\\SONG.MID";
        }
        testdriver::Install(root, how);
        if (row.realDriver) {
            root.WriteText("C:\\KADENZO3\\K3.INI",
                           "[Kadenzo]\nMIDIDLL=K3_MULTI.DLL\n[Driver]\n"
                           "Output=midi-file\nMidiFile=C:\\KADENZO3\\OUT.MID\n");
            fixtures::MidiTrack track;
            track.NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).EndOfTrack();
            fixtures::Bytes song = fixtures::MidiFile(0, 120, {track.body()});
            root.WriteFile("C:\\KADENZO3\\SONG.MID", song);
        }
        std::string log = root.Folder() + "/driver.log";
        Saver saver = Start(root, log, Stdin::Pipe);
        ASSERT_GT(saver.pid, 0);
        std::string recorded = root.Folder() + "/fds.txt";
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(recorded) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(std::filesystem::exists(recorded)) << "the companion did not start";
        std::vector<std::string> inherited;
        {
            std::ifstream in(recorded);
            for (std::string line; std::getline(in, line);) {
                if (line.find('=') == std::string::npos) { // not one of its variables
                    inherited.push_back(line.substr(0, line.find(' ')));
                }
            }
        }
        EXPECT_EQ(inherited, (std::vector<std::string>{"0", "1", "2"})) << ReadLog(recorded);
        EXPECT_EQ(InheritableDescriptors(saver.pid), std::vector<std::string>{});
        kill(saver.pid, SIGTERM);
        EXPECT_EQ(WaitFor(saver.pid, 2000ms), 0);
        close(saver.input);
        std::string said = Drain(saver.errors);
        if (row.realDriver) {
            EXPECT_TRUE(std::filesystem::exists(root.HostPath("C:\\KADENZO3\\OUT.MID"))) << said;
        }
    }
}

// A stop that comes while the window is still being made (here a slow driver holds WM_CREATE)
// waits until the window exists and then ends the run the same clean way.
TEST(SaverProcess, AStopWhileTheWindowIsMadeEndsItOnceItExists) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(SignalName(signal));
        TempRoot root;
        testdriver::Install(root);
        std::string log = root.Folder() + "/driver.log";
        Saver saver = Start(root, log, Launch{Stdin::Pipe, {"KADENZO_TESTDRIVER_INIT_MS=700"}, {}});
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ReadLog(log).find("InitDriver") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_NE(ReadLog(log).find("InitDriver"), std::string::npos);
        ASSERT_EQ(ReadLog(log).find("StartPlay"), std::string::npos) << "stopped too late";
        kill(saver.pid, signal);
        EXPECT_EQ(WaitFor(saver.pid, 3000ms), 0);
        std::string calls = ReadLog(log);
        EXPECT_NE(calls.find("ShutdownDriver"), std::string::npos) << calls;
        close(saver.input);
        Drain(saver.errors);
    }
}

// A FIFO (or a device) anywhere in the settings once blocked the saver in open() inside
// WM_CREATE, where no signal, key or Enter could reach it. Each is now refused as a file that
// is not there, the saver runs, and a signal ends it at once.
TEST(SaverProcess, AFifoAnywhereInTheSettingsHangsNothing) {
    struct Row {
        const char* what;
        const char* dosPath; // what is made a FIFO (or a device)
        NodeKind kind;
        // K3_MULTI.DLL's own settings, the node's host path in place of %s; nullptr: the test
        // driver, which reads none.
        const char* driverSettings;
        const char* said; // what the saver says about it, "" for nothing
        bool bound;       // the test driver is bound all the same
    };
    const Row rows[] = {
        {"SONG", "C:\\KADENZO3\\SONG.MID", NodeKind::Fifo, nullptr, "names no file", true},
        {"CONTROL.INI", "C:\\WINDOWS\\CONTROL.INI", NodeKind::Fifo, nullptr, "", true},
        {"K3.INI", "C:\\KADENZO3\\K3.INI", NodeKind::Fifo, nullptr, "", false},
        {"K3.INI as a device", "C:\\KADENZO3\\K3.INI", NodeKind::CharDevice, nullptr, "", false},
        {"the driver library", "C:\\KADENZO3\\TESTDRV.DLL", NodeKind::Fifo, nullptr, "", false},
        {"the SoundFont", "C:\\KADENZO3\\FONT.SF2", NodeKind::Fifo, "Output=synth\nSoundFont=%s\n",
         "it is not a regular file", false},
        {"MidiFile", "C:\\KADENZO3\\OUT.MID", NodeKind::Fifo, "Output=midi-file\nMidiFile=%s\n",
         "OUT.MID: it is a FIFO", false},
        {"WaveFile", "C:\\KADENZO3\\OUT.WAV", NodeKind::Fifo, "Output=wave-file\nWaveFile=%s\n",
         "OUT.WAV: it is a FIFO", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempRoot root;
        testdriver::Installation how;
        how.song = "C:\\KADENZO3\\SONG.MID";
        if (row.driverSettings) {
            how.midiDll = "K3_MULTI.DLL";
            how.libraryFile = "C:\\KADENZO3\\K3_MULTI.DLL";
            how.linkTo = KADENZO_DRIVER_PATH;
        }
        testdriver::Install(root, how);
        fixtures::MidiTrack track;
        track.NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).EndOfTrack();
        root.WriteFile("C:\\KADENZO3\\SONG.MID", fixtures::MidiFile(0, 120, {track.body()}));
        std::string node = root.HostPath(row.dosPath);
        if (row.driverSettings) {
            char settings[1024];
            std::snprintf(settings, sizeof settings, row.driverSettings, node.c_str());
            root.WriteText("C:\\KADENZO3\\K3.INI",
                           std::string("[Kadenzo]\nMIDIDLL=K3_MULTI.DLL\n[Driver]\n") + settings);
        }
        std::filesystem::remove(node);
        if (std::optional<std::string> why = MakeNode(node, row.kind)) {
            ASSERT_TRUE(row.kind == NodeKind::CharDevice && geteuid() != 0) << *why;
            std::printf("row skipped: %s; only root may make a device node\n", why->c_str());
            continue;
        }
        std::string log = root.Folder() + "/driver.log";
        Saver saver = Start(root, log, Stdin::Pipe);
        std::string said;
        ASSERT_TRUE(WaitForSaid(saver.errors, said, "no display")) << said;
        if (*row.said) {
            EXPECT_TRUE(WaitForSaid(saver.errors, said, row.said, 3s)) << said;
        }
        std::this_thread::sleep_for(300ms);
        kill(saver.pid, SIGTERM);
        std::optional<int> exit = WaitFor(saver.pid, 3000ms);
        EXPECT_EQ(exit, 0) << (exit ? "" : "hung");
        EXPECT_EQ(ReadLog(log).find("DetachClient") != std::string::npos, row.bound);
        close(saver.input);
        said += Drain(saver.errors);
        EXPECT_EQ(std::filesystem::symlink_status(node).type(),
                  row.kind == NodeKind::Fifo ? std::filesystem::file_type::fifo
                                             : std::filesystem::file_type::character)
            << "the node was replaced; the saver said: " << said;
    }
}

// "Another saver runs" is no error; a lock file that cannot be made is, and the saver says why
// instead of claiming that another one runs.
TEST(SaverProcess, TheLockTellsAnotherSaverFromALockThatCannotBeMade) {
    enum class Case { HeldElsewhere, UnwritableRoot, Directory, Fifo };
    struct Row {
        const char* what;
        Case how;
        int exit;
        const char* said;
    };
    const Row rows[] = {
        {"another saver holds it", Case::HeldElsewhere, 0, "already running"},
        {"a root the user cannot write", Case::UnwritableRoot, 1,
         "kadenzo-saver.lock: Permission denied"},
        {"a folder of that name", Case::Directory, 1, "kadenzo-saver.lock: Is a directory"},
        {"a FIFO of that name", Case::Fifo, 1, "kadenzo-saver.lock: it is not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempRoot root;
        testdriver::Install(root);
        std::string lockPath = root.Folder() + "/kadenzo-saver.lock";
        std::string log = root.Folder() + "/driver.log";
        Launch launch;
        int held = -1;
        switch (row.how) {
        case Case::HeldElsewhere:
            held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
            break;
        case Case::UnwritableRoot:
            // Root may write any folder, so as root the saver runs as another user, for whom the
            // root-owned folder is as unwritable as a read-only root is for its owner.
            if (geteuid() == 0) {
                launch.user = 65534;
                std::filesystem::permissions(root.Folder(), std::filesystem::perms(0755));
                log = "/nonexistent/driver.log"; // that user may not write the root's log
            } else {
                std::filesystem::permissions(root.Folder(), std::filesystem::perms(0555));
            }
            break;
        case Case::Directory:
            std::filesystem::create_directory(lockPath);
            break;
        case Case::Fifo:
            ASSERT_EQ(MakeNode(lockPath, NodeKind::Fifo), std::nullopt);
            break;
        }
        Saver saver = Start(root, log, launch);
        std::optional<int> exit = WaitFor(saver.pid, 5000ms);
        close(saver.input);
        std::string said = Drain(saver.errors);
        EXPECT_EQ(exit, row.exit) << said;
        EXPECT_NE(said.find(row.said), std::string::npos) << said;
        if (row.exit != 0) {
            EXPECT_EQ(said.find("already running"), std::string::npos) << said;
        }
        EXPECT_EQ(ReadLog(log), "") << "the driver was bound";
        if (held >= 0) {
            close(held);
        }
        std::filesystem::permissions(root.Folder(), std::filesystem::perms(0700));
    }
}

namespace {

// kadenzo-saver --end on a root, as an idle tool's resume command runs it: its status.
std::optional<int> EndSaverOf(const TempRoot& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("KADENZO_ROOT=", 0) != 0) {
            env.push_back(v);
        }
    }
    env.push_back("KADENZO_ROOT=" + root.Folder());
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char saver[] = KADENZO_SAVER_PATH;
    char end[] = "--end";
    char* argv[] = {saver, end, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, saver, nullptr, nullptr, argv, envp.data()) != 0) {
        return std::nullopt;
    }
    return WaitFor(pid, 5000ms);
}

} // namespace

// --end ends the saver that holds its root's instance lock, cleanly, and only that one: a saver
// of another root runs on. With none running it does nothing and says all is well.
TEST(SaverProcess, EndStopsTheSaverOfItsOwnRootOnly) {
    // One root at a time: a TempRoot starts this process's kernel on itself, so each is filled
    // and its saver started before the next is made.
    TempRoot mine;
    testdriver::Install(mine);
    std::string myLog = mine.Folder() + "/driver.log";
    Saver ours = Start(mine, myLog, Stdin::Pipe);
    ASSERT_TRUE(WaitUntilBound(myLog));
    TempRoot other;
    testdriver::Install(other);
    std::string otherLog = other.Folder() + "/driver.log";
    Saver theirs = Start(other, otherLog, Stdin::Pipe);
    ASSERT_TRUE(WaitUntilBound(otherLog));

    EXPECT_EQ(EndSaverOf(mine), 0);
    int status = 0;
    ASSERT_EQ(waitpid(ours.pid, &status, WNOHANG), ours.pid) << "--end came back before the end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(ReadLog(myLog).find("ShutdownDriver"), std::string::npos) << ReadLog(myLog);
    EXPECT_EQ(waitpid(theirs.pid, &status, WNOHANG), 0) << "the other root's saver was ended";

    EXPECT_EQ(EndSaverOf(mine), 0) << "with none running";
    EXPECT_EQ(waitpid(theirs.pid, &status, WNOHANG), 0);
    kill(theirs.pid, SIGTERM);
    EXPECT_EQ(WaitFor(theirs.pid, 2000ms), 0);
    for (Saver* saver : {&ours, &theirs}) {
        close(saver->input);
        Drain(saver->errors);
    }
}
