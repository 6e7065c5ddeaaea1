// A song named by the DOS path that setup stores (M:\GAME MUSIC\OPENING.MID, C:\KADENZO3\DEMO.JKB):
// its host file, through the drive map of the user's own Windows root.
#pragma once

#include <optional>
#include <string>

// True for "X:\..." and "X:NAME": a drive letter and a colon.
bool IsDosSongPath(const std::string& song);
// The host path, or nullopt with `error` saying why. Of the user's root nothing changes but the
// drive links any start of the layer makes where they are missing.
std::optional<std::string> HostPathOfDosSong(const std::string& song, std::string& error);
