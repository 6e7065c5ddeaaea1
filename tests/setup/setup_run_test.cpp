// The setup run around the dialog: OK that cannot store the settings is told to the user in a
// message box with the system's reason, a link to CONTROL.INI stays a link, and a stop signal
// cancels the dialog. Each row runs in a child process of its own, so that it may run as
// another user and so that a stop signal stays there.
#include "fixtures/special_files.h"
#include "scrnsave/saver_library.h"
#include "setup_harness.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace setup_ids;

namespace {

constexpr uid_t Nobody = 65534; // the user the unwritable rows run as when the test runs as root

enum class Target { Writable, UnwritableFolder, ReadOnlyFile, Symlink, Fifo, Unreadable };

struct Outcome {
    int exit = -1;
    std::string boxes; // the text of every message box shown, one per line
};

class SetupRunTest : public DialogTest {
  protected:
    // Runs the setup run in a child; the dialog step plays the user. asUser: as that user.
    Outcome RunInChild(Step step, std::optional<uid_t> asUser = std::nullopt) {
        Then(SetupDialog, std::move(step));
        int pipeEnds[2];
        EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
        pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            if (asUser &&
                (setgroups(0, nullptr) != 0 || setgid(*asUser) != 0 || setuid(*asUser) != 0)) {
                _exit(126);
            }
            win16::InstallStopSignals();
            int exit = win16::RunSetupDialog(0);
            std::string boxes;
            for (const win16::ShownMessageBox& box : win16::ShownMessageBoxes()) {
                boxes += box.text + "\n";
            }
            [[maybe_unused]] ssize_t written = write(pipeEnds[1], boxes.data(), boxes.size());
            _exit(exit);
        }
        close(pipeEnds[1]);
        Outcome outcome;
        char buffer[512];
        ssize_t count;
        while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
            outcome.boxes.append(buffer, static_cast<std::size_t>(count));
        }
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return outcome;
    }
};

void PressOk(HWND dialog) {
    ClickDlgItem(dialog, IDOK);
}

} // namespace

TEST_F(SetupRunTest, OkThatCannotStoreTellsTheUserWhy) {
    struct Row {
        const char* what;
        Target target;
        int exit;
        const char* box; // nullptr: no box, and the song is stored
    };
    const Row rows[] = {
        {"a CONTROL.INI that can be written", Target::Writable, 0, nullptr},
        {"a C:\\WINDOWS the user cannot write", Target::UnwritableFolder, 1, "cannot write "},
        {"a read-only CONTROL.INI", Target::ReadOnlyFile, 1, "read-only"},
        {"a CONTROL.INI that links to the user's own file", Target::Symlink, 0, nullptr},
        // Setup cannot show the choices: it says so and what to do, and does not open.
        {"a FIFO as CONTROL.INI", Target::Fifo, 0, "CONTROL.INI ("},
        {"a CONTROL.INI nobody may read", Target::Unreadable, 0,
         "cannot be read: Permission denied: the saver plays nothing and setup can neither show "
         "nor store your choices; make it readable and writable for you (chmod u+rw "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempRoot temp;
        const std::string before = "[Kadenzo]\r\nSONG=C:\\KADENZO3\\OLD.MID\r\n";
        temp.WriteText("C:\\WINDOWS\\CONTROL.INI", before);
        std::string control = temp.HostPath("C:\\WINDOWS\\CONTROL.INI");
        std::string linked = temp.Folder() + "/mine.ini";
        std::optional<uid_t> user;
        switch (row.target) {
        case Target::Writable:
            break;
        case Target::UnwritableFolder:
            // Root writes any folder, so as root the row runs as another user, for whom the
            // root-owned C:\WINDOWS is what an unwritable one is for its owner.
            if (geteuid() == 0) {
                user = Nobody;
                fs::permissions(temp.Folder(), fs::perms(0755));
            } else {
                fs::permissions(temp.HostPath("C:\\WINDOWS"), fs::perms(0555));
            }
            break;
        case Target::ReadOnlyFile:
            fs::permissions(control, fs::perms(0444));
            break;
        case Target::Symlink:
            fs::rename(control, linked);
            fs::create_symlink(linked, control);
            break;
        case Target::Fifo:
            fs::remove(control);
            ASSERT_EQ(MakeNode(control, NodeKind::Fifo), std::nullopt);
            break;
        case Target::Unreadable:
            // Root reads any file, so as root the row runs as another user, as above.
            if (geteuid() == 0) {
                user = Nobody;
                fs::permissions(temp.Folder(), fs::perms(0755));
            }
            fs::permissions(control, fs::perms::none);
            break;
        }
        Outcome outcome = RunInChild(
            [](HWND dialog) {
                SetDlgItemText(dialog, SongField, "C:\\KADENZO3\\NEW.MID");
                PressOk(dialog);
            },
            user);
        fs::permissions(temp.Folder(), fs::perms(0700));
        fs::permissions(temp.HostPath("C:\\WINDOWS"), fs::perms(0755));
        EXPECT_EQ(outcome.exit, row.exit) << outcome.boxes;
        if (row.target == Target::Unreadable) {
            fs::permissions(control, fs::perms(0644));
        }
        std::string now =
            row.target == Target::Fifo ? std::string() : temp.ReadText("C:\\WINDOWS\\CONTROL.INI");
        if (row.box) {
            if (row.target != Target::Fifo && row.target != Target::Unreadable) {
                EXPECT_NE(outcome.boxes.find("The settings could not be saved: "),
                          std::string::npos)
                    << outcome.boxes;
            }
            EXPECT_NE(outcome.boxes.find(row.box), std::string::npos) << outcome.boxes;
            if (row.target == Target::UnwritableFolder) {
                EXPECT_NE(outcome.boxes.find("Permission denied"), std::string::npos)
                    << outcome.boxes;
            }
            if (row.target != Target::Fifo) {
                EXPECT_EQ(now, before);
            }
        } else {
            EXPECT_EQ(outcome.boxes, "");
            EXPECT_NE(now.find("SONG=C:\\KADENZO3\\NEW.MID"), std::string::npos) << now;
        }
        EXPECT_EQ(fs::symlink_status(control).type(),
                  row.target == Target::Symlink ? fs::file_type::symlink
                  : row.target == Target::Fifo  ? fs::file_type::fifo
                                                : fs::file_type::regular);
        // Nothing is left beside it: no temporary file of the write survives.
        for (const auto& entry : fs::directory_iterator(temp.HostPath("C:\\WINDOWS"))) {
            EXPECT_NE(entry.path().filename().string().rfind(".CONTROL.INI.", 0), 0u)
                << entry.path();
        }
    }
}

// A stop signal while the dialog is open cancels it: nothing is stored, nothing is said, and
// the run ends as a Cancel does.
TEST_F(SetupRunTest, AStopSignalCancelsTheDialog) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal);
        TempRoot temp;
        temp.WriteText("C:\\WINDOWS\\CONTROL.INI", "[Kadenzo]\r\nSONG=C:\\KADENZO3\\OLD.MID\r\n");
        Outcome outcome = RunInChild([signal](HWND dialog) {
            SetDlgItemText(dialog, SongField, "C:\\KADENZO3\\NEW.MID");
            raise(signal);
        });
        EXPECT_EQ(outcome.exit, 0);
        EXPECT_EQ(outcome.boxes, "");
        EXPECT_EQ(temp.ReadText("C:\\WINDOWS\\CONTROL.INI"),
                  "[Kadenzo]\r\nSONG=C:\\KADENZO3\\OLD.MID\r\n");
    }
}
