#include "private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace xbridge {

namespace {

constexpr int StartMillis = 5000; // Xvfb names its display within a few hundred ms

void PutCounted(std::string& out, const std::string& field) {
    out.push_back(static_cast<char>(field.size() >> 8));
    out.push_back(static_cast<char>(field.size() & 0xFF));
    out += field;
}

// An Xauthority entry for any display number on this host: FamilyWild, as xauth writes for
// servers it does not know the number of yet.
std::string AuthorityEntry(const std::string& cookie) {
    std::string entry;
    entry.push_back(static_cast<char>(0xFF));
    entry.push_back(static_cast<char>(0xFF));
    PutCounted(entry, "");
    PutCounted(entry, "");
    PutCounted(entry, "MIT-MAGIC-COOKIE-1");
    PutCounted(entry, cookie);
    return entry;
}

} // namespace

bool PrivateXServer::Start(unsigned width, unsigned height, std::string* why) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern =
        std::string(base != nullptr && *base ? base : "/tmp") + "/kadenzo-x-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        *why = std::string("no private folder for its X server: ") + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    authority_ = folder_ + "/authority";
    std::string cookie(16, '\0');
    if (getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size())) {
        *why = "no random cookie for its X server";
        return false;
    }
    const int file = open(authority_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const std::string entry = AuthorityEntry(cookie);
    const bool written =
        file >= 0 && write(file, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    if (file >= 0) {
        close(file);
    }
    if (!written) {
        *why = "the X server's cookie cannot be written in " + folder_;
        return false;
    }

    int named[2];
    if (pipe2(named, O_CLOEXEC) != 0) {
        *why = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -terminate: it ends once its last client has gone, so it cannot outlive the bridge and the
    // hacks even when the bridge is killed outright.
    std::vector<std::string> words = {"Xvfb",  "-displayfd", std::to_string(named[1]),
                                      "-auth", authority_,   "-nolisten",
                                      "tcp",   "-terminate", "-screen",
                                      "0",     screen};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, named[1], named[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, named[1] + 1);
    // In a process group of its own: the saver ends the bridge with all its group, and the hacks
    // must go before their X server does, or they say that its connection broke.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const int error = posix_spawnp(&server_, "Xvfb", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(named[1]);
    if (error != 0) {
        close(named[0]);
        server_ = 0;
        *why = std::string("Xvfb cannot be started: ") + std::strerror(error);
        return false;
    }
    std::string number;
    pollfd readable{named[0], POLLIN, 0};
    while (poll(&readable, 1, StartMillis) > 0) {
        char c = 0;
        if (read(named[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    close(named[0]);
    if (number.empty()) {
        *why = "Xvfb did not start";
        return false;
    }
    display_ = ":" + number;
    return true;
}

PrivateXServer::~PrivateXServer() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
    if (!authority_.empty()) {
        unlink(authority_.c_str());
    }
    if (!folder_.empty()) {
        rmdir(folder_.c_str());
    }
}

} // namespace xbridge
