// The "Choose a Song" dialog: four file kinds that filter the file list, a directory and drive
// list to walk, a name field for a file, a directory or a pattern, and OK, which accepts a file
// only when it identifies as a song.
#include "common/bytes.h"
#include "scrnsave/scrnsave.h"
#include "setup/setup.h"
#include "songfiles/song_file.h"

using namespace setup_ids;

char ChosenSongPath[TextBufferSize];
int16_t ChooserFileKind = ComposerButton;

namespace {

constexpr UINT ListFiles = DDL_READWRITE;
constexpr UINT ListDirectories = DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY;
constexpr int TextLimit = static_cast<int>(TextBufferSize);
constexpr int ErrorTextSize = 144;

struct KindButton {
    int16_t id;
    const char* pattern;
};

// The order in which the buttons are tested; the last checked one wins.
constexpr KindButton KindButtons[] = {{ComposerButton, "*.CMP"},
                                      {TapedeckButton, "*.TDK"},
                                      {JukeboxButton, "*.JKB"},
                                      {MidiButton, "*.MID"}};

const char* PatternOf(int id) {
    for (const KindButton& button : KindButtons) {
        if (button.id == id) {
            return button.pattern;
        }
    }
    return KindButtons[0].pattern;
}

// The pattern of the checked button, and its id in *kind when one is checked.
const char* CheckedPattern(HWND dialog, int16_t* kind) {
    const char* pattern = PatternOf(ChooserFileKind);
    for (const KindButton& button : KindButtons) {
        if (IsDlgButtonChecked(dialog, button.id)) {
            pattern = button.pattern;
            if (kind) {
                *kind = button.id;
            }
        }
    }
    return pattern;
}

// Appends tail to buffer when the result fits in a text buffer; false (buffer unchanged)
// otherwise, so that a long name is refused instead of cut into another name.
[[nodiscard]] bool Append(char* buffer, const char* tail) {
    if (lstrlen(buffer) + lstrlen(tail) >= TextLimit) {
        return false;
    }
    lstrcat(buffer, tail);
    return true;
}

bool EndsInDirectoryOrDrive(const char* path) {
    int length = lstrlen(path);
    return length > 0 && (path[length - 1] == '\\' || path[length - 1] == ':');
}

void RepaintDirectory(HWND dialog) {
    InvalidateRect(GetDlgItem(dialog, DirectoryPath), nullptr, TRUE);
}

// Lists files with spec, then directories with what that call left in spec.
bool ListBoth(HWND dialog, char* spec) {
    return DlgDirList(dialog, spec, FileList, DirectoryPath, ListFiles) &&
           DlgDirList(dialog, spec, DirectoryList, DirectoryPath, ListDirectories);
}

// A bad name: say so, and show the pattern's files and directories of the current directory.
void RefuseName(HWND dialog, const char* pattern) {
    ShowChooserError(dialog, ErrorInvalidFileName);
    char spec[TextBufferSize];
    lstrcpy(spec, pattern);
    ListBoth(dialog, spec);
    SetDlgItemText(dialog, NameField, pattern);
}

BOOL InitDialog(HWND dialog) {
    CheckDlgButton(dialog, ChooserFileKind, BST_CHECKED);
    char spec[TextBufferSize];
    lstrcpy(spec, PatternOf(ChooserFileKind));
    SetDlgItemText(dialog, NameField, spec);
    SendDlgItemMessage(dialog, NameField, EM_LIMITTEXT, TextLimit, 0);
    if (!ListBoth(dialog, spec)) {
        EndDialog(dialog, -1);
    }
    return TRUE;
}

BOOL KindClicked(HWND dialog, int id) {
    char spec[TextBufferSize];
    lstrcpy(spec, PatternOf(id));
    DlgDirList(dialog, spec, FileList, DirectoryPath, ListFiles);
    SetDlgItemText(dialog, NameField, spec);
    return TRUE;
}

BOOL NameFieldCommand(HWND dialog, WORD code) {
    if (code != EN_CHANGE) {
        return FALSE;
    }
    LRESULT length = SendMessage(GetDlgItem(dialog, NameField), WM_GETTEXTLENGTH, 0, 0);
    EnableWindow(GetDlgItem(dialog, IDOK), length != 0);
    return TRUE;
}

BOOL FileListCommand(HWND dialog, WORD code) {
    if (code == LBN_SELCHANGE) {
        char name[TextBufferSize] = "";
        DlgDirSelect(dialog, name, FileList);
        SetDlgItemText(dialog, NameField, name);
        return TRUE;
    }
    if (code == LBN_DBLCLK) {
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    return FALSE;
}

BOOL DirectoryListCommand(HWND dialog, WORD code) {
    if (code != LBN_SELCHANGE && code != LBN_DBLCLK) {
        return FALSE;
    }
    const char* pattern = CheckedPattern(dialog, nullptr);
    char selection[TextBufferSize] = "";
    DlgDirSelect(dialog, selection, DirectoryList);
    if (code == LBN_SELCHANGE) {
        // A selection too long to take the pattern is shown as it is.
        static_cast<void>(Append(selection, pattern));
        SetDlgItemText(dialog, NameField, selection);
    } else {
        DlgDirList(dialog, selection, DirectoryList, DirectoryPath, ListDirectories);
        SetDlgItemText(dialog, NameField, selection);
        char spec[TextBufferSize];
        GetDlgItemText(dialog, DirectoryPath, spec, TextLimit);
        // A drive's root already ends in its backslash. When the directory's path leaves no
        // room for the pattern, the pattern alone lists the same directory, which the listing
        // above has just made current; otherwise the list would go on showing the files of the
        // directory left behind.
        bool fits = EndsInDirectoryOrDrive(spec) || Append(spec, "\\");
        if (!fits || !Append(spec, pattern)) {
            lstrcpy(spec, pattern);
        }
        DlgDirList(dialog, spec, FileList, DirectoryPath, ListFiles);
    }
    RepaintDirectory(dialog);
    return TRUE;
}

BOOL TryName(HWND dialog) {
    const char* pattern = CheckedPattern(dialog, &ChooserFileKind);
    char name[TextBufferSize];
    GetDlgItemText(dialog, NameField, name, TextLimit);
    char path[TextBufferSize];
    path[0] = '\0';
    // A bare name is opened in the current directory only, not searched for along the path.
    if (FindByte(name, '\\', static_cast<uint16_t>(lstrlen(name))) == -1) {
        lstrcpy(path, ".\\");
    }
    if (!Append(path, name)) {
        RefuseName(dialog, pattern);
        RepaintDirectory(dialog);
        SetFocus(GetDlgItem(dialog, NameField));
        return TRUE;
    }

    OFSTRUCT found;
    HFILE file = OpenFile(path, &found, OF_READ);
    if (file != HFILE_ERROR) {
        int16_t type = IdentifySongFile(file);
        if (type != NotASong) {
            _lclose(file);
            if (lstrlen(found.szPathName) < TextLimit) {
                lstrcpy(ChosenSongPath, found.szPathName);
                EndDialog(dialog, type);
                return TRUE;
            }
            // The song's full path would not fit where the setting is kept.
            RefuseName(dialog, pattern);
            RepaintDirectory(dialog);
        } else {
            ShowChooserError(dialog, ErrorInvalidSongFile);
        }
        SetFocus(GetDlgItem(dialog, NameField));
        return TRUE;
    }

    // Not a file: a directory or a pattern to list.
    bool fits = !EndsInDirectoryOrDrive(path) || Append(path, pattern);
    if (!fits || !ListBoth(dialog, path)) {
        RefuseName(dialog, pattern);
    }
    RepaintDirectory(dialog);
    SetFocus(GetDlgItem(dialog, NameField));
    return TRUE;
}

BOOL Command(HWND dialog, WPARAM id, LPARAM lParam) {
    WORD code = HIWORD(static_cast<DWORD>(lParam));
    switch (id) {
    case MidiButton:
    case ComposerButton:
    case TapedeckButton:
    case JukeboxButton:
        return KindClicked(dialog, id);
    case NameField:
        return NameFieldCommand(dialog, code);
    case FileList:
        return FileListCommand(dialog, code);
    case DirectoryList:
        return DirectoryListCommand(dialog, code);
    case IDOK:
        return TryName(dialog);
    case IDCANCEL:
        EndDialog(dialog, -1);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int ShowChooserError(HWND dialog, ErrorCode code) {
    UINT id = ErrorTextId(code);
    char text[ErrorTextSize];
    text[0] = '\0';
    LoadString(hMainInstance, id, text, ErrorTextSize);
    return MessageBox(dialog, text, "", MB_OK | MB_ICONEXCLAMATION);
}

extern "C" BOOL GETSONGDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return InitDialog(dialog);
    case WM_COMMAND:
        return Command(dialog, wParam, lParam);
    default:
        return FALSE;
    }
}
