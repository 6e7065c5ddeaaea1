// The setup dialog and the song chooser: the two dialogs that the saver shows when Windows starts
// it for setup. Their procedures are exported under the names Windows knows them by.
#pragma once

#include "common/error_codes.h"
#include "common/text_buffer.h"
#include "win16.h"

#include <cstdint>

// The chooser's result: the fully qualified path of the accepted song, read by the setup dialog
// when the chooser returns something other than -1.
extern char ChosenSongPath[TextBufferSize];
// The radio button (210 to 213) that the chooser opens on; it lasts for the setup run.
extern int16_t ChooserFileKind;

// Control ids of the two dialog templates.
namespace setup_ids {
constexpr UINT SetupDialog = 2003;
constexpr int SaverFiles = 102; // hidden list box of the *.SCR files
constexpr int SaverCombo = 101;
constexpr int SongField = 103; // the song path that OK stores
constexpr int ChangeButton = 104;
constexpr int MusicButton = 105; // opens the music dialog

constexpr UINT MusicDialog = 2004;
constexpr int MinutesField = 401; // K3.INI's MusicMinutes
constexpr int QuietField = 402;   // K3.INI's QuietHours

constexpr UINT ChooserDialog = 2;
constexpr int NameField = 202;
constexpr int DirectoryPath = 204;
constexpr int FileList = 206;
constexpr int DirectoryList = 208;
constexpr int MidiButton = 210;
constexpr int ComposerButton = 211;
constexpr int TapedeckButton = 212;
constexpr int JukeboxButton = 213;
} // namespace setup_ids

extern "C" BOOL GETSONGDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The music dialog: the driver's time limit and quiet hours, stored in K3.INI's [Driver].
extern "C" BOOL MUSICDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the text of an error code in a message box owned by the chooser; the box's result.
int ShowChooserError(HWND dialog, ErrorCode code);

// The display name of the screen saver at path (its NE module description after the colon),
// or an empty string when the file has none.
void ReadSaverDescription(const char* path, char* buffer, uint16_t size);
