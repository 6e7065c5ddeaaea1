// Where the program keeps its settings, and where the driver learns the product folder that holds
// K3.INI: section [Kadenzo] of CONTROL.INI in the Windows directory.
#pragma once

#include <cstddef>

namespace control_ini {

// Settings are read into buffers of this size: 89 characters and the NUL.
constexpr std::size_t SettingSize = 90;

constexpr const char* File = "CONTROL.INI";
constexpr const char* Section = "Kadenzo";
constexpr const char* ProductFolderKey = "KadenzoPath"; // a DOS path ending in a backslash
constexpr const char* DefaultProductFolder = "\\KADENZO3\\";
constexpr const char* SongKey = "SONG";        // the song or playlist to play
constexpr const char* CompanionKey = "SCREEN"; // the companion saver's command line
// The default of SONG and SCREEN, which means that nothing was chosen; compared letter case and
// all.
constexpr const char* NothingChosen = "X";

} // namespace control_ini
