/*
 * Runs the configured screen saver when the X session reports an idle spell, and ends it again on
 * request. RunIdleTimer opens and claims the display, installs the stop signals and hands over to
 * one poll loop, which takes in stop signals, display events, ended programs, changed settings and
 * bus calls. The callbacks given to the bus run inside that loop too, so saver_ needs no lock.
 * StartSaver sets saver_, SaverEnded and EndSaver clear it, and each change is announced on the
 * bus while there is one.
 */
#include "desktop/idle_timer.h"
#include "desktop/idle_settings.h"
#include "desktop/screensaver_bus.h"
#include "desktop/settings_watch.h"
#include "desktop/x_session.h"
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "log/problem_log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace win16 {
namespace {

// Read end first, write end second: the handler writes a byte and Run's poll wakes on it, so the
// shutdown itself happens outside the handler.
int stopPipe[2] = {-1, -1};

// Does nothing but write, which is async-signal-safe, and puts errno back so that the interrupted
// code does not see the handler's. The pipe does not block; when it is full the byte is lost, but
// those already there wake the loop.
void OnStopSignal(int) {
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(stopPipe[1], &byte, 1);
    errno = saved;
}

bool InstallStopSignals() {
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    return true;
}

void Say(const std::string& text) {
    kadenzo::SayProblem("kadenzo-idle: %s\n", text.c_str());
}

// Why WinExec refused, in the words its error numbers stand for.
std::string StartError(UINT code) {
    switch (code) {
    case 2:
        return "the file does not exist";
    case 8:
        return "there is not enough memory";
    case 11:
        return "it is not a program or screen saver that can run here";
    default:
        return "error " + std::to_string(code);
    }
}

class IdleTimer {
  public:
    explicit IdleTimer(XSession& x) : x_(x) {}

    void Run();

  private:
    void ReadSettings(bool first);
    void StartSaver();
    void SaverEnded();
    void EndSaver();
    void InhibitionsChanged(bool held);
    void StartBus();

    XSession& x_;
    IdleSettings settings_;
    std::unique_ptr<ScreenSaverBus> bus_;
    UINT saver_ = 0;          // the running saver's instance, 0 for none
    std::string failedSaver_; // the saver that last failed to start, said once
};

// The first read must go through even when it equals the defaults, since the X server's count has
// not been set yet; later reads that change nothing leave the running count alone.
void IdleTimer::ReadSettings(bool first) {
    IdleSettings fresh = ReadIdleSettings();
    if (!first && fresh == settings_) {
        return;
    }
    for (const std::string& defect : fresh.defects) {
        Say(defect);
    }
    settings_ = fresh;
    if (settings_.active) {
        std::string problem = x_.Count(settings_.timeoutSeconds);
        if (!problem.empty()) {
            Say(problem);
        }
        Say("starts " + settings_.saver + " after " + std::to_string(settings_.timeoutSeconds) +
            " s without input");
    } else {
        x_.StopCounting();
        Say("the screen saver is off (ScreenSaveActive=0 in WIN.INI)");
    }
}

void IdleTimer::StartSaver() {
    if (saver_ != 0 || !settings_.active) {
        return;
    }
    std::string command = settings_.saver + " /s";
    UINT result = WinExec(command.c_str(), 1);
    if (result < 32) {
        // The server's saver would otherwise stay on with nothing shown until the next input;
        // the count starts again instead, and the reason is said once for each failing setting.
        x_.RestartCount();
        if (failedSaver_ != settings_.saver) {
            Say("cannot start " + settings_.saver + ": " + StartError(result));
        }
        failedSaver_ = settings_.saver;
        return;
    }
    // A success forgets the earlier failure, so if the same saver fails later the reason is said
    // again.
    failedSaver_.clear();
    saver_ = result;
    if (bus_) {
        bus_->AnnounceActive(true);
    }
}

void IdleTimer::SaverEnded() {
    if (saver_ == 0) {
        return;
    }
    std::optional<int> status = WaitForProgram(saver_, std::chrono::milliseconds(0));
    if (!status) {
        return; // another child of ours ended
    }
    if (*status != 0) {
        Say(settings_.saver + " ended with status " + std::to_string(*status));
    }
    saver_ = 0;
    // The count starts again from the saver's end, so a saver that ends by itself without
    // input comes back after the full time, never at once.
    x_.RestartCount();
    if (bus_) {
        bus_->AnnounceActive(false);
    }
}

// Waits up to 5 s with the loop standing still. On a timeout saver_ stays set, so StartSaver
// starts no second saver beside it, and SaverEnded can clear it once the program does end.
void IdleTimer::EndSaver() {
    if (saver_ == 0) {
        return;
    }
    EndProgram(saver_);
    if (!WaitForProgram(saver_, std::chrono::seconds(5))) {
        Say(settings_.saver + " did not end within 5 s of SIGTERM");
        return;
    }
    saver_ = 0;
    if (bus_) {
        bus_->AnnounceActive(false);
    }
}

// Held inhibitions suspend the X server's count, so that the X server, and every other program
// that asks it, sees the same hold as the bus does.
void IdleTimer::InhibitionsChanged(bool held) {
    x_.Suspend(held);
}

void IdleTimer::StartBus() {
    ScreenSaverCalls calls;
    calls.isActive = [this] { return saver_ != 0; };
    calls.setActive = [this](bool active) {
        if (active && settings_.active) {
            // Nothing is started here: StartSaver runs only when Run takes a Started event from
            // the display.
            x_.ActivateNow();
        } else if (active) {
            Say("SetActive asked for the saver, but ScreenSaveActive=0 in WIN.INI");
        } else {
            x_.UserActivity();
            EndSaver();
        }
    };
    calls.userActivity = [this] {
        x_.UserActivity();
        EndSaver();
    };
    calls.inhibitionsChanged = [this](bool held) { InhibitionsChanged(held); };
    std::string problem;
    bus_ = ScreenSaverBus::Start(std::move(calls), problem);
    if (!bus_) {
        Say(problem + "; inhibition is left to the X server's own suspension");
    }
}

void IdleTimer::Run() {
    std::optional<std::string> windows = DosToHostPath("C:\\WINDOWS");
    SettingsWatch watch(windows.value_or(""));
    if (watch.Descriptor() < 0) {
        Say("cannot watch C:\\WINDOWS for changes; WIN.INI is read again at each idle spell");
    }
    ReadSettings(true);
    StartBus();
    int ends = ProgramEndDescriptor();

    enum Slot { Stop, Display, Programs, Settings, Bus, Slots };
    for (;;) {
        // poll skips entries with a negative descriptor, so a failed watch or a missing bus needs
        // no case of its own.
        pollfd fds[Slots] = {
            {stopPipe[0], POLLIN, 0},
            {x_.Descriptor(), POLLIN, 0},
            {ends, POLLIN, 0},
            {watch.Descriptor(), POLLIN, 0},
            {bus_ ? bus_->Descriptor() : -1, bus_ ? bus_->Events() : short(0), 0},
        };
        // Events the display connection has already read sit in Xlib's queue, not the socket.
        std::vector<SaverEvent> events = x_.TakeEvents();
        // With events already taken the poll only looks, so they are handled in this pass;
        // otherwise it sleeps until the bus's own deadline, or without limit when there is no bus.
        int timeout = events.empty() ? (bus_ ? bus_->TimeoutMilliseconds() : -1) : 0;
        if (poll(fds, Slots, timeout) < 0 && errno != EINTR) {
            break;
        }
        if (fds[Stop].revents) {
            break;
        }
        if (fds[Settings].revents && watch.ProfilesChanged()) {
            ReadSettings(false);
        }
        if (fds[Programs].revents) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t got = read(ends, &count, sizeof count);
            SaverEnded();
        }
        if (bus_ && !bus_->Process()) {
            Say("the session bus went away; inhibition is left to the X server");
            bus_.reset();
            // Dropping the bus does not report its inhibitions as released, so the hold on the X
            // server's count is lifted here; otherwise it would outlast the programs' means of
            // releasing it.
            InhibitionsChanged(false);
        }
        for (SaverEvent event : x_.TakeEvents()) {
            events.push_back(event);
        }
        for (SaverEvent event : events) {
            if (event != SaverEvent::Started) {
                continue;
            }
            // Without a watch, the settings are read again only here; if they now turn the saver
            // off, StartSaver returns at once.
            if (watch.Descriptor() < 0) {
                ReadSettings(false);
            }
            StartSaver();
        }
    }
    // The saver ends while the bus is still there, so that its ActiveChanged can go out; the bus's
    // destructor flushes it.
    EndSaver();
    bus_.reset();
}

} // namespace

int RunIdleTimer() {
    std::string problem;
    std::unique_ptr<XSession> x = XSession::Open(problem);
    if (!x) {
        Say(problem);
        return 1;
    }
    if (!x->ClaimSession()) {
        Say("already running on display " + x->DisplayName());
        return 0;
    }
    if (!InstallStopSignals()) {
        Say("cannot set up its stop signals");
        return 1;
    }
    IdleTimer(*x).Run();
    return 0;
}

} // namespace win16
