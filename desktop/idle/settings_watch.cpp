#include "idle/settings_watch.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace win16 {
namespace {

constexpr const char* Profiles[] = {"WIN.INI", "SYSTEM.INI"};
constexpr int MaxLinks = 40; // as the kernel's own limit on a path's links
constexpr uint32_t Changes = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

SettingsWatch::SettingsWatch(std::function<std::optional<std::string>()> windowsFolder)
    : windowsFolder_(std::move(windowsFolder)) {
    Rebuild();
}

SettingsWatch::~SettingsWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool SettingsWatch::Add(const std::string& folder, Interest interest, bool self) {
    int wd = inotify_add_watch(fd_, folder.c_str(), Changes | IN_ONLYDIR);
    if (wd < 0) {
        return false;
    }
    for (Watched& watched : watched_) {
        if (watched.wd == wd) { // the same folder by another way: one watch, both interests
            watched.names.push_back(std::move(interest));
            watched.self = watched.self || self;
            return true;
        }
    }
    watched_.push_back({wd, {std::move(interest)}, self});
    return true;
}

// Each link on the way from `path` to its file: the folder that holds the next name is watched
// for that name, so a changed link and an edited or replaced target are both seen.
void SettingsWatch::AddLinkChain(const std::string& path) {
    std::string at = path;
    for (int hop = 0; hop < MaxLinks; ++hop) {
        struct stat info {};
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return;
        }
        char link[PATH_MAX];
        ssize_t length = readlink(at.c_str(), link, sizeof link - 1);
        if (length < 0) {
            return;
        }
        link[length] = '\0';
        at = link[0] == '/' ? std::string(link) : FolderOf(at) + "/" + link;
        // A target's folder that is not there now is one more watch that is missing.
        complete_ = Add(FolderOf(at), {NameOf(at), false}, false) && complete_;
    }
}

// A fresh inotify instance each time: no event of the old watches can come in after it, and
// what changed while it was being set is read by the caller after this.
void SettingsWatch::Rebuild() {
    if (fd_ >= 0) {
        close(fd_);
    }
    watched_.clear();
    complete_ = false;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::optional<std::string> found = windowsFolder_();
    if (fd_ < 0 || !found || found->empty()) {
        return;
    }
    const std::string folder = WithoutTrailingSlashes(*found);
    complete_ = Add(FolderOf(folder), {NameOf(folder), true}, false);
    complete_ = Add(folder, {Profiles[0], true}, true) && complete_;
    complete_ = Add(folder, {Profiles[1], true}, true) && complete_;
    if (DIR* entries = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(entries)) {
            for (const char* profile : Profiles) {
                if (strcasecmp(entry->d_name, profile) == 0) {
                    AddLinkChain(folder + "/" + entry->d_name);
                }
            }
        }
        closedir(entries);
    }
}

bool SettingsWatch::Retry() {
    Rebuild();
    return complete_;
}

bool SettingsWatch::ProfilesChanged() {
    if (fd_ < 0) {
        return false;
    }
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length <= 0) {
            break;
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(length);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += sizeof(inotify_event) + event->len;
            // Lost events, or a watch that the system took away (its folder went).
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
                changed = true;
                continue;
            }
            for (const Watched& watched : watched_) {
                if (watched.wd != event->wd) {
                    continue;
                }
                if (watched.self && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
                    changed = true;
                }
                for (const Interest& interest : watched.names) {
                    if (event->len > 0 &&
                        (interest.anyCase ? strcasecmp(event->name, interest.name.c_str()) == 0
                                          : interest.name == event->name)) {
                        changed = true;
                    }
                }
            }
        }
    }
    if (changed) {
        Rebuild();
    }
    return changed;
}

} // namespace win16
