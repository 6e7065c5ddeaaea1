// The settings the saver will meet at its next start, checked one by one: what would go wrong
// and what to do about it, one finding per line.
#pragma once

#include <string>
#include <vector>

namespace check {

struct Finding {
    bool holds;       // nothing to mend
    std::string text; // "CONTROL.INI: ...", with what to do when it does not hold
};

// Each check, in the order the saver meets them. The kernel is started on the user's root.
std::vector<Finding> CheckSettings();
std::vector<Finding> CheckSong();
std::vector<Finding> CheckCompanion();
std::vector<Finding> CheckDriver(); // the library, its entry points and the SoundFont
std::vector<Finding> CheckSound();  // a sound server, or the file the music goes to

} // namespace check
