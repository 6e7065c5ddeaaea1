// The saver with K3_MULTI.DLL writing its output file, ended by each signal that may end it: the
// file is whole or absent, and no temporary of it is ever left in the product folder.
#include "driver_install.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The prefix follows from the MidiFile=...OUT.MID setting written by the test, so the two must
// change together. The finished OUT.MID has no leading dot and is not counted.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".OUT.MID.")) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

} // namespace

TEST(SaverOutputs, NoSignalThatEndsTheSaverLeavesATemporaryOutput) {
    // Each signal gets its own root, so a file left by one run cannot be taken for the output of
    // the next.
    for (int signal : {SIGHUP, SIGPIPE, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TempRoot root;
        testdriver::Installation how;
        how.midiDll = "K3_MULTI.DLL";
        how.libraryFile = "C:\\KADENZO3\\K3_MULTI.DLL";
        how.linkTo = KADENZO_DRIVER_PATH;
        how.song = "C:\\KADENZO3\\SONG.MID";
        testdriver::Install(root, how);
        root.WriteText("C:\\KADENZO3\\K3.INI",
                       "[Kadenzo]\nMIDIDLL=K3_MULTI.DLL\n[Driver]\n"
                       "Output=midi-file\nMidiFile=C:\\KADENZO3\\OUT.MID\n");
        fixtures::MidiTrack track;
        track.NoteOn(0, 0, 60, 100).NoteOff(9600, 0, 60).EndOfTrack(); // longer than the test
        root.WriteFile("C:\\KADENZO3\\SONG.MID", fixtures::MidiFile(0, 120, {track.body()}));
        const std::string product = root.HostPath("C:\\KADENZO3");

        std::vector<std::string> env;
        // DISPLAY is left out so that the saver takes its path without a display, and an inherited
        // KADENZO_ROOT is dropped so that only this run's root is set.
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (!v.starts_with("DISPLAY=") && !v.starts_with("KADENZO_ROOT=")) {
                env.push_back(v);
            }
        }
        env.push_back("KADENZO_ROOT=" + root.Folder());
        // These pointers refer to the strings in env, so env must be complete before they are
        // collected and must outlive the spawn.
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0); // the saver without a display waits on stdin
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copy on descriptor 0 survives the exec while both original ends close. Nothing is
        // ever written to the pipe, so no Enter ends the saver before the signal does.
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 2, (root.Folder() + "/stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char saver[] = KADENZO_SAVER_PATH;
        char run[] = "/s";
        char* argv[] = {saver, run, nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, saver, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);

        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The signal must arrive while a temporary exists; sent earlier, it would let the final
        // check for leftovers pass without testing anything.
        while (Temporaries(product).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        // A failure here does not leave the test, so the child is still signalled and reaped
        // below.
        EXPECT_EQ(Temporaries(product).size(), 1u) << "the saver never began its output";
        ::kill(pid, signal);
        int status = 0;
        const auto limit = std::chrono::steady_clock::now() + 5s;
        // With WNOHANG the call returns 0 while the saver runs, which lets the loop enforce its
        // five-second limit.
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > limit) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the saver did not end";
                // The child has already been reaped, so another waitpid could not return its pid.
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        ::close(input[1]);
        // This is checked only after the saver has ended, since a temporary is expected while it
        // plays.
        EXPECT_EQ(Temporaries(product), std::vector<std::string>{});
        // Ended cleanly, the saver puts the music played so far in place: then it is whole.
        if (fs::exists(product + "/OUT.MID")) {
            std::ifstream in(product + "/OUT.MID", std::ios::binary);
            // MThd opens every standard MIDI file. The zero bytes make a file shorter than four
            // bytes fail the comparison, while a missing OUT.MID is accepted.
            std::string head(4, '\0');
            in.read(head.data(), 4);
            EXPECT_EQ(head, "MThd");
        }
    }
}
