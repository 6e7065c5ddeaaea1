#include "kernel/descendants.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace win16 {
namespace {

// Walks made at the most while ending a tree: each finds at least one process it had not
// stopped, and stopped processes start no more, so only a tree deeper than this needs more;
// what is held by then is killed all the same.
constexpr int MostWalks = 64;

int OpenPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void Signal(int pidfd, int signal) {
    ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

// The parent that /proc/PID/stat gives, or 0 when the process is gone. The command's name stands
// in parentheses and may hold anything, so the fields are read after its last ")".
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
        return 0;
    }
    return parent;
}

} // namespace

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr) {
        return children;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(tasks + "/" + entry->d_name + "/children");
        for (long child = 0; in >> child;) {
            if (child > 0) {
                children.push_back(static_cast<pid_t>(child));
            }
        }
    }
    ::closedir(folder);
    return children;
}

std::vector<pid_t> DescendantsOf(pid_t pid, pid_t except) {
    std::vector<pid_t> found;
    std::set<pid_t> seen{pid};
    std::vector<pid_t> parents{pid};
    while (!parents.empty()) {
        std::vector<pid_t> next;
        for (pid_t parent : parents) {
            for (pid_t child : ChildrenOf(parent)) {
                if (child != except && seen.insert(child).second) {
                    found.push_back(child);
                    next.push_back(child);
                }
            }
        }
        parents = std::move(next);
    }
    return found;
}

void KillTrees(std::map<pid_t, int>& held, pid_t except) {
    for (auto& [pid, pidfd] : held) {
        Signal(pidfd, SIGSTOP);
    }
    // Each walk looks below every held process, which is stopped and so starts no more.
    for (int walk = 0; walk < MostWalks; ++walk) {
        std::vector<std::pair<pid_t, pid_t>> found; // child, parent
        for (const auto& [pid, pidfd] : held) {
            for (pid_t child : ChildrenOf(pid)) {
                if (child != except && held.count(child) == 0) {
                    found.emplace_back(child, pid);
                }
            }
        }
        bool more = false;
        for (const auto& [child, parent] : found) {
            const int pidfd = OpenPidfd(child);
            // Held only when it is still the child that was found: the pidfd then names that
            // process and no later one of the same number.
            if (pidfd < 0) {
                continue;
            }
            if (ParentOf(child) != parent) {
                ::close(pidfd);
                continue;
            }
            Signal(pidfd, SIGSTOP);
            held.emplace(child, pidfd);
            more = true;
        }
        if (!more) {
            break;
        }
    }
    for (auto& [pid, pidfd] : held) {
        Signal(pidfd, SIGKILL);
        ::close(pidfd);
    }
    held.clear();
}

bool HoldProcess(std::map<pid_t, int>& held, pid_t pid) {
    if (held.count(pid) != 0) {
        return true;
    }
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0) {
        return false;
    }
    held.emplace(pid, pidfd);
    return true;
}

void KillDescendants(pid_t pid, pid_t except) {
    std::map<pid_t, int> held;
    for (pid_t child : ChildrenOf(pid)) {
        if (child != except) {
            HoldProcess(held, child);
        }
    }
    KillTrees(held, except);
}

} // namespace win16
