#include "kernel/started_programs.h"
#include "kernel/descendants.h"
#include "kernel/host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace win16 {
namespace {

// Win16 instance handles below 32 are error numbers, so numbering starts there.
constexpr UINT FirstInstance = 32;
// Ends that nobody asks for (a companion started and forgotten) are kept this many at most, so
// a long run of starts costs no growing memory.
constexpr std::size_t KeptEnds = 64;

struct StartedProgram {
    pid_t pid = 0; // also the id of its process group
    StartedKind kind = StartedKind::Program;
    bool paused = false; // stopped by PauseStartedHacks
    bool ended = false;
    bool reaped = true; // once ended: false while its zombie is kept (see keepZombies)
    int status = 0;
};

struct Table {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<UINT, StartedProgram> programs;
    UINT next = FirstInstance;
    int endDescriptor = -1;
    // While EndStartedPrograms ends the groups, an ended child stays a zombie, so that its pid,
    // the id of its group, cannot pass to another process before the group's last signal.
    bool keepZombies = false;
};

Table& Programs() {
    static Table* table = new Table; // never destroyed: detached waiters may outlive main()
    return *table;
}

int StatusOf(const siginfo_t& info) {
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void ForgetOldEnds(Table& table) {
    std::size_t ends = 0;
    for (const auto& [instance, program] : table.programs) {
        ends += program.ended && program.reaped ? 1 : 0;
    }
    for (auto at = table.programs.begin(); ends > KeptEnds && at != table.programs.end();) {
        if (at->second.ended && at->second.reaped) {
            at = table.programs.erase(at);
            --ends;
        } else {
            ++at;
        }
    }
}

// The child is waited for without being reaped, then reaped under the lock, so EndProgram never
// signals a process id that the system may already have given to another process.
void WaitForChild(UINT instance, pid_t child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    Table& table = Programs();
    std::lock_guard lock(table.mutex);
    auto found = table.programs.find(instance);
    bool keep = table.keepZombies && found != table.programs.end();
    if (!keep) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (found != table.programs.end()) {
        found->second.ended = true;
        found->second.reaped = !keep;
        found->second.status = StatusOf(info);
    }
    ForgetOldEnds(table);
    table.ended.notify_all();
    if (table.endDescriptor >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(table.endDescriptor, &one, sizeof one);
    }
}

} // namespace

UINT AdoptStartedProgram(pid_t child, StartedKind kind) {
    Table& table = Programs();
    UINT instance = 0;
    {
        std::lock_guard lock(table.mutex);
        while (table.programs.count(table.next)) {
            table.next = table.next == 0xFFFF ? FirstInstance : table.next + 1;
        }
        instance = table.next;
        table.next = table.next == 0xFFFF ? FirstInstance : table.next + 1;
        table.programs[instance] = StartedProgram{child, kind};
    }
    std::thread(WaitForChild, instance, child).detach();
    return instance;
}

std::optional<int> WaitForProgram(UINT instance, std::chrono::milliseconds limit) {
    Table& table = Programs();
    std::unique_lock lock(table.mutex);
    auto isOver = [&] {
        auto found = table.programs.find(instance);
        return found == table.programs.end() || found->second.ended;
    };
    if (!table.ended.wait_for(lock, limit, isOver)) {
        return std::nullopt;
    }
    auto found = table.programs.find(instance);
    if (found == table.programs.end()) {
        return -1;
    }
    int status = found->second.status;
    if (!found->second.reaped) { // a zombie kept while the groups end: it goes at once
        while (::waitpid(found->second.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    table.programs.erase(found);
    return status;
}

bool EndProgram(UINT instance, Ending how) {
    Table& table = Programs();
    std::lock_guard lock(table.mutex);
    auto found = table.programs.find(instance);
    if (found == table.programs.end() || found->second.ended) {
        return false;
    }
    // Killed, the program cannot end what it started, so its whole group goes with it; its
    // leader has not been reaped, so the group's id still names that group alone.
    if (how == Ending::Force) {
        return ::kill(-found->second.pid, SIGKILL) == 0;
    }
    const bool asked = ::kill(found->second.pid, SIGTERM) == 0;
    if (found->second.paused) {
        ::kill(-found->second.pid, SIGCONT); // a stopped program hears nothing until it goes on
        found->second.paused = false;
    }
    return asked;
}

void PauseStartedHacks(bool paused, Pausing which) {
    Table& table = Programs();
    std::lock_guard lock(table.mutex);
    for (auto& [instance, program] : table.programs) {
        const bool chosen =
            !paused || program.kind == StartedKind::Hack || which == Pausing::Everything;
        if (chosen && !program.ended && program.paused != paused) {
            ::kill(-program.pid, paused ? SIGSTOP : SIGCONT);
            program.paused = paused;
        }
    }
}

namespace {
std::atomic<bool> monitorOff{false};
} // namespace

void SetMonitorPoweredOff(bool off) {
    monitorOff.store(off, std::memory_order_relaxed);
}

bool MonitorPoweredOff() {
    return monitorOff.load(std::memory_order_relaxed);
}

namespace {

// Zombies of processes the saver took in as a subreaper (not its own starts, whose waiters reap
// them) are reaped here, for at most this long after they were killed.
constexpr auto TakenInReapLimit = std::chrono::milliseconds(200);

// How often the running saver looks for zombies it took in.
constexpr auto TakenInLook = std::chrono::seconds(2);

bool IsZombie(pid_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (stat == nullptr) {
        return false;
    }
    char text[512] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    const char* close = std::strrchr(text, ')'); // the name may hold anything; the state follows
    return got > 0 && close != nullptr && close[1] == ' ' && close[2] == 'Z';
}

void ReapTakenIn(Table& table) {
    const auto until = std::chrono::steady_clock::now() + TakenInReapLimit;
    for (;;) {
        std::vector<pid_t> strays;
        {
            std::lock_guard lock(table.mutex);
            for (pid_t child : ChildrenOf(::getpid())) {
                bool ours = false;
                for (const auto& [instance, program] : table.programs) {
                    ours = ours || program.pid == child;
                }
                if (!ours) {
                    strays.push_back(child);
                }
            }
        }
        for (pid_t stray : strays) {
            ::waitpid(stray, nullptr, WNOHANG);
        }
        if (strays.empty() || std::chrono::steady_clock::now() >= until) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void EndGroups(Table& table, std::chrono::milliseconds grace) {
    std::unique_lock lock(table.mutex);
    std::vector<pid_t> groups;
    for (auto& [instance, program] : table.programs) {
        if (!program.ended) {
            groups.push_back(program.pid);
            ::kill(-program.pid, SIGTERM);
            if (program.paused) {
                ::kill(-program.pid, SIGCONT); // so that the stopped hack hears it
                program.paused = false;
            }
        }
    }
    if (groups.empty()) {
        return;
    }
    table.keepZombies = true;
    table.ended.wait_for(lock, grace, [&] {
        for (const auto& [instance, program] : table.programs) {
            if (!program.ended) {
                return false;
            }
        }
        return true;
    });
    // Each group's leader is alive or a zombie here, so its id still names that group alone,
    // and what it started that lingers on SIGTERM goes with it.
    for (pid_t group : groups) {
        ::kill(-group, SIGKILL);
    }
    table.keepZombies = false;
    for (auto& [instance, program] : table.programs) {
        if (program.ended && !program.reaped) {
            while (::waitpid(program.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            program.reaped = true;
        }
    }
}

} // namespace

void EndStartedPrograms(std::chrono::milliseconds grace) {
    Table& table = Programs();
    EndGroups(table, grace);
    // What is left below this process left its group (a setsid daemon) or was left behind by a
    // program that has ended, and came to this process as a subreaper: it goes too.
    KillDescendants(::getpid());
    ReapTakenIn(table);
}

void ReapTakenInWhileRunning() {
    // A process taken in (its parent ended before it) that ends while the saver runs is a zombie
    // of the saver's, which nothing else reaps: over hours a companion that leaves such children
    // would fill the process table. Only a zombie seen on two looks in a row is reaped, so that a
    // program WinExec has just started, which the table takes in within microseconds, is never
    // reaped behind its waiter.
    std::thread([] {
        Table& table = Programs();
        std::vector<pid_t> seen;
        for (;;) {
            std::this_thread::sleep_for(TakenInLook);
            std::vector<pid_t> zombies;
            {
                std::lock_guard lock(table.mutex);
                for (pid_t child : ChildrenOf(::getpid())) {
                    bool ours = false;
                    for (const auto& [instance, program] : table.programs) {
                        ours = ours || program.pid == child;
                    }
                    if (!ours && IsZombie(child)) {
                        zombies.push_back(child);
                    }
                }
            }
            for (pid_t zombie : zombies) {
                if (std::find(seen.begin(), seen.end(), zombie) != seen.end()) {
                    ::waitpid(zombie, nullptr, WNOHANG);
                }
            }
            seen = std::move(zombies);
        }
    }).detach();
}

int ProgramEndDescriptor() {
    Table& table = Programs();
    std::lock_guard lock(table.mutex);
    if (table.endDescriptor < 0) {
        table.endDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    return table.endDescriptor;
}

} // namespace win16
