// The setup dialog: the companion saver picked from the *.SCR files of the Windows directory by
// their display names, and the song picked with the chooser. OK stores both in CONTROL.INI.
#include "common/settings_file.h"
#include "common/text_buffer.h"
#include "k3/control_ini.h"
#include "scrnsave/scrnsave.h"
#include "setup/companion_problem.h"
#include "setup/setup.h"
#include "user/far_pointer.h"

#include <string>

using namespace setup_ids;

namespace {

using control_ini::CompanionKey;
using control_ini::NothingChosen;
using control_ini::Section;
using control_ini::SongKey;
constexpr const char* IniFile = control_ini::File;
constexpr const char* NoSaver = "(None)";

// Set when WM_INITDIALOG has filled the dialog. A failed initialisation leaves the song field
// blank, and OK must not write that blank over the stored song.
bool Initialised = false;

// The Windows directory with a trailing backslash.
void WindowsDirectoryPrefix(char* buffer) {
    GetWindowsDirectory(buffer, TextBufferSize);
    int length = lstrlen(buffer);
    if (length == 0 || buffer[length - 1] != '\\') {
        lstrcat(buffer, "\\");
    }
}

// prefix + name into fullPath, false when the result would not fit its buffer.
[[nodiscard]] bool JoinPath(char* fullPath, const char* prefix, const char* name) {
    if (lstrlen(prefix) + lstrlen(name) >= static_cast<int>(TextBufferSize)) {
        return false;
    }
    lstrcpy(fullPath, prefix);
    lstrcat(fullPath, name);
    return true;
}

// The full path and the description of the saver file listed at index (both buffers of
// TextBufferSize bytes); false when the path would not fit.
bool ListedSaver(HWND files, LRESULT index, char* fullPath, char* description) {
    char prefix[TextBufferSize];
    WindowsDirectoryPrefix(prefix);
    char item[TextBufferSize];
    SendMessage(files, LB_GETTEXT, static_cast<WPARAM>(index), win16::PointerToParam(item));
    if (!JoinPath(fullPath, prefix, item)) {
        return false;
    }
    ReadSaverDescription(fullPath, description, TextBufferSize);
    return true;
}

// Setup cannot show what is chosen, nor store a choice: the user learns why and what to do, and
// the dialog does not open to show "(None)" and "X" as if nothing were chosen.
bool SettingsUnreadable(HWND dialog) {
    const std::string problem = SettingsFileProblem(false);
    if (problem.empty()) {
        return false;
    }
    OutputDebugString((std::string(szAppName) + ": " + problem + "\n").c_str());
    MessageBox(dialog, problem.c_str(), szAppName, MB_OK | MB_ICONEXCLAMATION);
    EndDialog(dialog, FALSE);
    return true;
}

// The companion chosen before cannot start (its hack was uninstalled, say): setup says so
// rather than silently show "(None)" or an entry that shows nothing.
void SayCompanionGone(HWND dialog, const char* currentSaver) {
    if (lstrcmp(currentSaver, NothingChosen) == 0 || currentSaver[0] == '\0') {
        return;
    }
    const std::string problem = CompanionProblem(currentSaver);
    if (!problem.empty()) {
        const std::string text = std::string(CompanionKey) + "=" + currentSaver + " in " + IniFile +
                                 " cannot start: " + problem;
        MessageBox(dialog, text.c_str(), szAppName, MB_OK | MB_ICONEXCLAMATION);
    }
}

BOOL InitDialog(HWND dialog) {
    Initialised = false;
    if (SettingsUnreadable(dialog)) {
        return FALSE;
    }
    char currentSaver[TextBufferSize];
    GetPrivateProfileString(Section, CompanionKey, NothingChosen, currentSaver, TextBufferSize,
                            IniFile);

    char spec[TextBufferSize];
    WindowsDirectoryPrefix(spec);
    lstrcat(spec, "*.SCR");
    if (!DlgDirList(dialog, spec, SaverFiles, 0, DDL_READWRITE)) {
        return FALSE;
    }

    HWND combo = GetDlgItem(dialog, SaverCombo);
    HWND files = GetDlgItem(dialog, SaverFiles);
    SendMessage(combo, CB_ADDSTRING, 0, win16::PointerToParam(NoSaver));
    SendMessage(combo, CB_SETCURSEL, 0, 0);

    char ownName[TextBufferSize] = "";
    LoadString(hMainInstance, idsAppName, ownName, sizeof ownName);
    LRESULT count = SendMessage(files, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char fullPath[TextBufferSize];
        char description[TextBufferSize];
        if (!ListedSaver(files, i, fullPath, description) || description[0] == '\0') {
            continue;
        }
        // This saver, in its own file or a copy of it, is no companion of itself: chosen, it
        // would find itself already running and leave the screen black.
        if (lstrcmpi(description, ownName) == 0) {
            continue;
        }
        LRESULT position = SendMessage(combo, CB_ADDSTRING, 0, win16::PointerToParam(description));
        // DOS names one file whatever the letters' case, so a stored path in other letters
        // than the listing's still names this saver; an exact compare would show "(None)"
        // and OK would then store no companion at all.
        if (lstrcmpi(fullPath, currentSaver) == 0) {
            SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
        }
    }
    SayCompanionGone(dialog, currentSaver);

    char song[TextBufferSize];
    GetPrivateProfileString(Section, SongKey, NothingChosen, song, TextBufferSize, IniFile);
    SetDlgItemText(dialog, SongField, song);
    ShowWindow(files, SW_HIDE);
    Initialised = true;
    return TRUE;
}

// The full path of the first listed saver whose description is the chosen one, or "".
void ChosenSaverPath(HWND dialog, char* value) {
    value[0] = '\0';
    HWND combo = GetDlgItem(dialog, SaverCombo);
    char chosen[TextBufferSize] = "";
    LRESULT selection = SendMessage(combo, CB_GETCURSEL, 0, 0);
    if (selection == CB_ERR) {
        return;
    }
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(selection), win16::PointerToParam(chosen));
    if (lstrcmp(chosen, NoSaver) == 0) {
        return;
    }

    HWND files = GetDlgItem(dialog, SaverFiles);
    LRESULT count = SendMessage(files, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char fullPath[TextBufferSize];
        char description[TextBufferSize];
        if (ListedSaver(files, i, fullPath, description) && lstrcmp(description, chosen) == 0) {
            lstrcpy(value, fullPath);
            return;
        }
    }
}

BOOL Command(HWND dialog, WPARAM id) {
    switch (id) {
    case ChangeButton: {
        FARPROC chooser =
            MakeProcInstance(reinterpret_cast<FARPROC>(GETSONGDLGPROC), hMainInstance);
        int result =
            DialogBox(hMainInstance, ChooserDialog, dialog, reinterpret_cast<DLGPROC>(chooser));
        FreeProcInstance(chooser);
        if (result != -1) {
            SetDlgItemText(dialog, SongField, ChosenSongPath);
        }
        return FALSE;
    }
    case MusicButton: {
        FARPROC music = MakeProcInstance(reinterpret_cast<FARPROC>(MUSICDLGPROC), hMainInstance);
        DialogBox(hMainInstance, MusicDialog, dialog, reinterpret_cast<DLGPROC>(music));
        FreeProcInstance(music);
        return FALSE;
    }
    case IDOK: {
        if (!Initialised) {
            EndDialog(dialog, FALSE);
            return TRUE;
        }
        char song[TextBufferSize];
        GetDlgItemText(dialog, SongField, song, TextBufferSize);
        WritePrivateProfileString(Section, SongKey, song, IniFile);
        char saver[TextBufferSize];
        ChosenSaverPath(dialog, saver);
        WritePrivateProfileString(Section, CompanionKey, saver, IniFile);
        EndDialog(dialog, TRUE);
        return TRUE;
    }
    case IDCANCEL:
        EndDialog(dialog, FALSE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

extern "C" BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG:
        return InitDialog(dialog);
    case WM_COMMAND:
        return Command(dialog, wParam);
    default:
        return FALSE;
    }
}
