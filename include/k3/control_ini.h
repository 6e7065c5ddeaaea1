// Where the program keeps its settings, and where the driver learns the product folder that holds
// K3.INI: section [Kadenzo] of CONTROL.INI in the Windows directory.
#pragma once

namespace control_ini {

constexpr const char* File = "CONTROL.INI";
constexpr const char* Section = "Kadenzo";
constexpr const char* ProductFolderKey = "KadenzoPath"; // a DOS path ending in a backslash
constexpr const char* DefaultProductFolder = "\\KADENZO3\\";
constexpr const char* SongKey = "SONG";        // the song or playlist to play
constexpr const char* CompanionKey = "SCREEN"; // the companion saver's command line

} // namespace control_ini
