// Tells when WIN.INI or SYSTEM.INI may have changed, so the idle timer reads them again at once
// and needs no restart. Profiles are replaced whole by a rename, so folders are watched, not
// files: the Windows directory for the two names, its parent for the directory itself being
// replaced, and, where a profile is a symbolic link, the folder of each link on its way for the
// name it leads to. Any change among these sets the watches again, since the folder or a link's
// target may be another one now.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win16 {

class SettingsWatch {
  public:
    // `windowsFolder` gives the Windows directory's host path as it resolves now.
    explicit SettingsWatch(std::function<std::optional<std::string>()> windowsFolder);
    ~SettingsWatch();
    SettingsWatch(const SettingsWatch&) = delete;
    SettingsWatch& operator=(const SettingsWatch&) = delete;

    // For a poll loop; -1 while nothing can be watched. It may change after any call below.
    int Descriptor() const { return fd_; }
    // Every watch that it wants is in place. Without one, a change may go unseen: the caller
    // reads the profiles again at each idle spell, and calls Retry now and then.
    bool Complete() const { return complete_; }
    // Reads what came in: true when it may have touched either profile; the watches are then
    // set again before it returns, so reading the profiles after it misses nothing.
    bool ProfilesChanged();
    // Sets the watches again; true when they are complete now (the profiles should be read
    // again, since what changed meanwhile went unseen).
    bool Retry();

  private:
    struct Interest {
        std::string name;
        bool anyCase = false;
    };
    struct Watched {
        int wd = -1;
        std::vector<Interest> names;
        bool self = false; // the Windows directory itself: its own removal or move matters
    };
    void Rebuild();
    bool Add(const std::string& folder, Interest interest, bool self);
    void AddLinkChain(const std::string& path);

    std::function<std::optional<std::string>()> windowsFolder_;
    int fd_ = -1;
    bool complete_ = false;
    std::vector<Watched> watched_;
};

} // namespace win16
