// The Windows root that kadenzo-render plays in: a temporary folder of its own, so the user's
// CONTROL.INI and product folder are never touched. The song's folder is drive S: (and the
// current directory, where a playlist's bare entry names are found); C:\KADENZO3 holds K3.INI
// and a link to the real K3_MULTI.DLL.
#pragma once

#include "options.h"

#include <string>

class PrivateRoot {
  public:
    PrivateRoot() = default;
    PrivateRoot(const PrivateRoot&) = delete;
    PrivateRoot& operator=(const PrivateRoot&) = delete;
    ~PrivateRoot() { Remove(); }
    // Removes the folder and the links in it, never what they lead to.
    void Remove();

    // False, with `error` set, when the root cannot be made for these options.
    [[nodiscard]] bool Make(const RenderOptions& options, std::string& error);

  private:
    std::string folder_;
};
