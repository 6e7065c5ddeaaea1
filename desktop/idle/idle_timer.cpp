#include "idle/idle_timer.h"
#include "desktop_saver.h"
#include "idle/idle_settings.h"
#include "idle/idle_source.h"
#include "idle/screensaver_bus.h"
#include "idle/settings_watch.h"
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "kernel/program_file.h"
#include "log/problem_log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace win16 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a saver asked to end (SIGTERM) may take before it is killed: long enough for the
// music driver to finish its file, short enough that a saver that ignores the request does not
// keep the screen covered for long.
constexpr auto SaverGrace = 2s;
// Waits between attempts to reach a session bus that went away, doubling up to the longest.
constexpr auto FirstReconnectWait = 1s;
constexpr auto LongestReconnectWait = 30s;
// While a settings watch is missing (a folder on the way is gone), how often it is tried again.
constexpr auto WatchRetryWait = 5s;

int stopPipe[2] = {-1, -1};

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

// What stands at the saver's path when WinExec found no file there: the layer finds plain files
// only, so a folder, a FIFO or a device is "not found" to it, which would send the user looking
// for a file that is there.
std::string NotAFileBecause(const std::string& saver) {
    const std::optional<std::string> host = win16::DosToHostPath(saver.c_str());
    struct stat st {};
    if (!host || stat(host->c_str(), &st) != 0) {
        return "the file does not exist";
    }
    if (S_ISDIR(st.st_mode)) {
        return "it is a folder, not a screen saver";
    }
    if (S_ISFIFO(st.st_mode)) {
        return "it is a FIFO (a named pipe), not a screen saver";
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return "it is a device, not a screen saver";
    }
    return "it is no file that can be read";
}

// Why WinExec refused, in the words its error numbers stand for.
std::string StartError(UINT code, const std::string& saver) {
    if (const std::optional<std::string> host = win16::DosToHostPath(saver.c_str())) {
        if (std::optional<std::string> interpreter = win16::MissingInterpreter(*host)) {
            return "its script's interpreter " + *interpreter +
                   " is missing or cannot run; install it, or name another saver in "
                   "SCRNSAVE.EXE of [boot] in SYSTEM.INI";
        }
    }
    switch (code) {
    case 2:
    case 3:
        return NotAFileBecause(saver) + "; name another in SCRNSAVE.EXE of [boot] in SYSTEM.INI";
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
    explicit IdleTimer(IdleSource& source) : source_(source) {}

    void Run();

  private:
    void ReadSettings(bool first);
    void StartSaver();
    void SaverEnded();
    void EndSaver();
    void KillSaverIfDue();
    void FinishSaver();
    void InhibitionsChanged(bool held);
    void StartBus();
    void BusLost();
    void TryReconnect();
    int PollTimeout(bool busy) const;

    IdleSource& source_;
    IdleSettings settings_;
    std::unique_ptr<ScreenSaverBus> bus_;
    UINT saver_ = 0;                          // the running saver's instance, 0 for none
    std::string failedSaver_;                 // the saver that last failed to start, said once
    std::optional<Clock::time_point> killAt_; // when a saver asked to end is killed
    std::optional<Clock::time_point> reconnectAt_;
    bool startWhenEnded_ = false; // a start asked for while the last saver was still ending
    std::optional<Clock::time_point> watchRetryAt_;
    Clock::duration reconnectWait_ = FirstReconnectWait;
};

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
        std::string problem = source_.Count(settings_.timeoutSeconds);
        if (!problem.empty()) {
            Say(problem);
        }
        Say("starts " + settings_.saver + " after " + std::to_string(settings_.timeoutSeconds) +
            " s without input");
    } else {
        source_.StopCounting();
        Say("the screen saver is off (ScreenSaveActive=0 in WIN.INI)");
    }
}

void IdleTimer::StartSaver() {
    if (saver_ != 0 && killAt_) {
        startWhenEnded_ = true; // the server's saver came on again while ours was ending
        return;
    }
    if (saver_ != 0 || !settings_.active) {
        return;
    }
    UINT result = win16::StartDesktopSaver(settings_.saver);
    if (result < 32) {
        // The server's saver would otherwise stay on with nothing shown until the next input;
        // the count starts again instead, and the reason is said once for each failing setting.
        source_.RestartCount();
        if (failedSaver_ != settings_.saver) {
            Say("cannot start " + settings_.saver + ": " + StartError(result, settings_.saver));
        }
        failedSaver_ = settings_.saver;
        return;
    }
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
    if (*status != 0 && !killAt_) {
        Say(settings_.saver + " ended with status " + std::to_string(*status));
    }
    saver_ = 0;
    killAt_.reset();
    if (bus_) {
        bus_->AnnounceActive(false);
    }
    if (startWhenEnded_) {
        startWhenEnded_ = false;
        StartSaver();
        return;
    }
    // The count starts again from the saver's end, so a saver that ends by itself without
    // input comes back after the full time, never at once.
    source_.RestartCount();
}

// Asks the saver to end and goes back to the loop at once: its end comes in as any other, and
// one that does not end within the grace is killed (KillSaverIfDue).
void IdleTimer::EndSaver() {
    if (saver_ == 0 || killAt_) {
        return;
    }
    EndProgram(saver_);
    killAt_ = Clock::now() + SaverGrace;
}

void IdleTimer::KillSaverIfDue() {
    if (saver_ == 0 || !killAt_ || Clock::now() < *killAt_) {
        return;
    }
    Say(settings_.saver + " did not end within " +
        std::to_string(std::chrono::seconds(SaverGrace).count()) +
        " s of SIGTERM, so it is killed");
    EndProgram(saver_, Ending::Force);
    killAt_ = Clock::time_point::max(); // killed: only its end is waited for now
}

// At the timer's own end: the saver goes with it, within the grace or killed.
void IdleTimer::FinishSaver() {
    if (saver_ == 0) {
        return;
    }
    EndSaver();
    auto left =
        std::max(Clock::duration::zero(),
                 (*killAt_ == Clock::time_point::max() ? Clock::now() : *killAt_) - Clock::now());
    if (!WaitForProgram(saver_, std::chrono::duration_cast<std::chrono::milliseconds>(left))) {
        killAt_ = Clock::now();
        KillSaverIfDue();
        [[maybe_unused]] auto ended = WaitForProgram(saver_, std::chrono::seconds(1));
    }
    saver_ = 0;
    if (bus_) {
        bus_->AnnounceActive(false);
    }
}

// Held inhibitions suspend the session's count: on X the server's own, so that every other
// program that asks it sees the same hold as the bus does.
void IdleTimer::InhibitionsChanged(bool held) {
    source_.Suspend(held);
}

void IdleTimer::StartBus() {
    ScreenSaverCalls calls;
    calls.isActive = [this] { return saver_ != 0; };
    calls.setActive = [this](bool active) {
        if (active && settings_.active) {
            source_.ActivateNow();
        } else if (active) {
            Say("SetActive asked for the saver, but ScreenSaveActive=0 in WIN.INI");
        } else {
            source_.UserActivity();
            EndSaver();
        }
    };
    calls.userActivity = [this] {
        source_.UserActivity();
        EndSaver();
    };
    calls.inhibitionsChanged = [this](bool held) { InhibitionsChanged(held); };
    std::string problem;
    bus_ = ScreenSaverBus::Start(std::move(calls), problem);
    if (!bus_) {
        Say(problem + "; inhibition is left to " + source_.OwnHolds());
    }
}

// The connection went: at once again if the bus is still there (the inhibitions of programs
// still on it hold on), else every inhibition ends with the bus and we try again now and then.
void IdleTimer::BusLost() {
    Say("the session bus went away; inhibition is left to " + source_.OwnHolds() +
        " until it is back");
    reconnectWait_ = FirstReconnectWait;
    reconnectAt_ = Clock::now();
    TryReconnect();
    if (reconnectAt_ && bus_) {
        bus_->DropAll();
    }
}

void IdleTimer::TryReconnect() {
    if (!bus_ || !reconnectAt_ || Clock::now() < *reconnectAt_) {
        return;
    }
    std::string problem;
    switch (bus_->Reconnect(problem)) {
    case ScreenSaverBus::Reconnection::Back:
        Say("back on the session bus");
        reconnectAt_.reset();
        if (saver_ != 0) {
            bus_->AnnounceActive(true);
        }
        return;
    case ScreenSaverBus::Reconnection::NameTaken:
        Say(problem + "; inhibition is left to " + source_.OwnHolds());
        bus_.reset();
        reconnectAt_.reset();
        return;
    case ScreenSaverBus::Reconnection::NotYet:
        reconnectAt_ = Clock::now() + reconnectWait_;
        reconnectWait_ = std::min<Clock::duration>(reconnectWait_ * 2, LongestReconnectWait);
        return;
    }
}

// The loop sleeps until the first of: the bus's own timeout, the kill of a saver that was asked
// to end, the next attempt at the bus. Zero while work waits.
int IdleTimer::PollTimeout(bool busy) const {
    if (busy) {
        return 0;
    }
    int timeout = bus_ && !reconnectAt_ ? bus_->TimeoutMilliseconds() : -1;
    for (const std::optional<Clock::time_point>& due : {killAt_, reconnectAt_, watchRetryAt_}) {
        if (!due || *due == Clock::time_point::max()) {
            continue;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
        int milliseconds = static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60000));
        timeout = timeout < 0 ? milliseconds : std::min(timeout, milliseconds);
    }
    return timeout;
}

void IdleTimer::Run() {
    // The folder is looked up again whenever the watch is set, since it may be replaced.
    SettingsWatch watch([] { return DosToHostPath("C:\\WINDOWS"); });
    if (!watch.Complete()) {
        Say("cannot watch C:\\WINDOWS for changes; WIN.INI is read again at each idle spell");
    }
    ReadSettings(true);
    StartBus();
    int ends = ProgramEndDescriptor();

    enum Slot { Stop, Display, Programs, Settings, Bus, Slots };
    bool busBusy = false; // the bus has more messages than one batch
    for (;;) {
        int busFd = bus_ ? bus_->Descriptor() : -1;
        pollfd fds[Slots] = {
            {stopPipe[0], POLLIN, 0},
            {source_.Descriptor(), POLLIN, 0},
            {ends, POLLIN, 0},
            {watch.Descriptor(), POLLIN, 0},
            {busFd, busFd >= 0 ? bus_->Events() : short(0), 0},
        };
        // Events the display connection has already read sit in Xlib's queue, not the socket.
        std::vector<SaverEvent> events = source_.TakeEvents();
        if (poll(fds, Slots, PollTimeout(busBusy || !events.empty())) < 0 && errno != EINTR) {
            break;
        }
        if (fds[Stop].revents) {
            break;
        }
        if (fds[Settings].revents && watch.ProfilesChanged()) {
            ReadSettings(false);
        }
        // A watch that is missing (at the start, or lost since) is tried again now and then;
        // meanwhile each idle spell reads the settings again.
        if (watch.Complete()) {
            watchRetryAt_.reset();
        } else if (!watchRetryAt_) {
            watchRetryAt_ = Clock::now() + WatchRetryWait;
        } else if (Clock::now() >= *watchRetryAt_) {
            watchRetryAt_ = Clock::now() + WatchRetryWait;
            if (watch.Retry()) {
                ReadSettings(false);
            }
        }
        if (fds[Programs].revents) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t got = read(ends, &count, sizeof count);
            SaverEnded();
        }
        KillSaverIfDue();
        busBusy = false;
        if (bus_ && !reconnectAt_) {
            ScreenSaverBus::Progress progress = bus_->Process();
            busBusy = progress == ScreenSaverBus::Progress::More;
            if (progress == ScreenSaverBus::Progress::Lost) {
                BusLost();
            }
        } else {
            TryReconnect();
        }
        for (SaverEvent event : source_.TakeEvents()) {
            events.push_back(event);
        }
        if (std::find(events.begin(), events.end(), SaverEvent::SessionEnded) != events.end()) {
            Say("the session has ended (" + source_.SessionName() + ")");
            break;
        }
        for (SaverEvent event : events) {
            if (event == SaverEvent::Ended) {
                startWhenEnded_ = false; // input came after all
            }
            if (event != SaverEvent::Started) {
                continue;
            }
            if (!watch.Complete()) {
                ReadSettings(false);
            }
            StartSaver();
        }
    }
    FinishSaver();
    bus_.reset();
}

} // namespace

int RunIdleTimer() {
    std::string problem;
    std::unique_ptr<IdleSource> source = OpenSessionIdleSource(problem);
    if (!source) {
        // Said once, and no failure: a user unit started again would only say it again.
        Say(problem + "; it does nothing in this session");
        return 0;
    }
    if (!source->ClaimSession()) {
        Say("already running on " + source->SessionName());
        return 0;
    }
    if (!InstallStopSignals()) {
        Say("cannot set up its stop signals");
        return 1;
    }
    Say("counts the idle time of " + source->SessionName());
    IdleTimer(*source).Run();
    return 0;
}

} // namespace win16
