// The music dialog: how long one saver run plays music, and the hours it plays quieter or not at
// all. Both are the driver's own keys in K3.INI's [Driver], which the driver checks as it reads
// them (a value it refuses is named in the log and by kadenzo-saver --check); the dialog shows
// what is stored and stores what is typed.
#include "common/text_buffer.h"
#include "k3/control_ini.h"
#include "k3/driver_keys.h"
#include "k3/k3_ini.h"
#include "setup/setup.h"

using namespace setup_ids;

namespace {

using k3_ini::DriverKeyId;

// The K3.INI that the saver's driver reads: K3.INI in the product folder of CONTROL.INI, by its
// fully qualified path; empty when there is none (nothing installed to set).
void DriverIniPath(char* path) {
    char folder[TextBufferSize];
    GetPrivateProfileString(control_ini::Section, control_ini::ProductFolderKey,
                            control_ini::DefaultProductFolder, folder, TextBufferSize,
                            control_ini::File);
    path[0] = '\0';
    if (lstrlen(folder) + lstrlen(k3_ini::File) >= static_cast<int>(TextBufferSize)) {
        return;
    }
    char name[TextBufferSize];
    lstrcpy(name, folder);
    lstrcat(name, k3_ini::File);
    OFSTRUCT found{};
    if (OpenFile(name, &found, OF_EXIST) != HFILE_ERROR) {
        lstrcpy(path, found.szPathName);
    }
}

// Each shows its key's default when K3.INI holds none.
constexpr struct {
    int field;
    DriverKeyId key;
} Fields[] = {
    {MinutesField, DriverKeyId::MusicMinutes},
    {QuietField, DriverKeyId::QuietHours},
};

BOOL InitDialog(HWND dialog) {
    char ini[TextBufferSize];
    DriverIniPath(ini);
    for (const auto& f : Fields) {
        const k3_ini::DriverKey& key = k3_ini::Key(f.key);
        char value[TextBufferSize];
        GetPrivateProfileString(k3_ini::DriverSection, key.name, key.byDefault, value,
                                TextBufferSize, ini);
        SetDlgItemText(dialog, f.field, value[0] != '\0' ? value : key.byDefault);
    }
    return TRUE;
}

void Store(HWND dialog) {
    char ini[TextBufferSize];
    DriverIniPath(ini);
    if (ini[0] == '\0') {
        MessageBox(dialog, "Kadenzo's K3.INI is not in its product folder; nothing was stored.",
                   "Music", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    for (const auto& f : Fields) {
        char value[TextBufferSize];
        GetDlgItemText(dialog, f.field, value, TextBufferSize);
        WritePrivateProfileString(k3_ini::DriverSection, k3_ini::Key(f.key).name, value, ini);
    }
}

} // namespace

extern "C" BOOL MUSICDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitDialog(dialog);
    case WM_COMMAND:
        if (wParam == IDOK) {
            Store(dialog);
            EndDialog(dialog, TRUE);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            EndDialog(dialog, FALSE);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
