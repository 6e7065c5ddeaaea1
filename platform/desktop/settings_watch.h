// Tells when WIN.INI or SYSTEM.INI may have changed, so the idle timer reads them again at once
// and needs no restart. Profiles are replaced whole by a rename, so the Windows directory is
// watched, not the files.
#pragma once

#include <string>

namespace win16 {

class SettingsWatch {
  public:
    explicit SettingsWatch(const std::string& windowsFolder); // a host folder
    ~SettingsWatch();
    SettingsWatch(const SettingsWatch&) = delete;
    SettingsWatch& operator=(const SettingsWatch&) = delete;

    int Descriptor() const { return fd_; } // -1 when the folder cannot be watched
    // Reads what came in: true when it touched either profile, whatever the case of its name.
    bool ProfilesChanged();

  private:
    int fd_ = -1;
};

} // namespace win16
