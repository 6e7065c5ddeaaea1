// DlgDirList and DlgDirSelect on the drive map: a path spec taken apart into a directory, which
// becomes the current drive and directory, and a pattern, which stays in the caller's buffer;
// the list box filled with the matching files, "[dir]" and "[..]" entries and "[-c-]" drives,
// each name once however many host names differ from it only in letter case;
// and a selection given back as a file name, "dir\" or "c:".
#include "kernel/host.h"
#include "user/user.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

using namespace win16;

namespace {

// The program's text buffers hold 90 bytes. A name longer than this could not be handed back
// whole with a pattern after it, so it is not listed rather than listed and then cut.
constexpr std::size_t LongestListedName = 80;
constexpr std::size_t SelectionBufferSize = 90;
constexpr WPARAM AtTheEnd = 0xFFFF; // LB_INSERTSTRING's index -1

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

struct SplitSpec {
    std::string directory; // empty: the current directory
    std::string pattern;
};

// "C:\WINDOWS\*.SCR" -> "C:\WINDOWS\" and "*.SCR"; a spec naming a directory (with or without
// its backslash) lists everything in it.
SplitSpec Split(const std::string& spec) {
    SplitSpec split;
    std::size_t cut = spec.find_last_of("\\:");
    if (cut != std::string::npos) {
        split.directory = spec.substr(0, cut + 1);
        split.pattern = spec.substr(cut + 1);
    } else {
        split.pattern = spec;
    }
    if (!split.pattern.empty() && !HasWildcard(split.pattern)) {
        std::optional<std::string> whole = QualifyDosPath(spec.c_str());
        if (whole && ListDosDirectory(whole->c_str())) {
            split.directory = spec + "\\";
            split.pattern.clear();
        }
    }
    if (split.pattern.empty()) {
        split.pattern = "*.*";
    }
    return split;
}

// "C:\WINDOWS\" and "C:\" qualify as the directory itself; "C:" as that drive's directory.
std::optional<std::string> QualifyDirectory(const std::string& directory) {
    std::string path = directory;
    if (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') {
        path.pop_back();
    }
    return QualifyDosPath(path.c_str());
}

// A directory list reads as Windows 3.1 shows it whatever the list box's own sorting: the files
// first, then the directories ("[..]" among them), each run sorted without regard to case, then
// the drives in letter order.
void FillList(HWND list, const std::string& pattern, UINT fileType) {
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    std::string current = CurrentDosDirectory();
    std::optional<std::vector<DosDirEntry>> entries = ListDosDirectory(current.c_str());
    bool filesToo = (fileType & DDL_EXCLUSIVE) == 0;
    bool directoriesToo = (fileType & DDL_DIRECTORY) != 0;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    if (entries) {
        for (const DosDirEntry& entry : *entries) {
            if (entry.hidden || entry.name.size() > LongestListedName) {
                continue;
            }
            if (entry.directory && directoriesToo) {
                directories.push_back("[" + Lower(entry.name) + "]");
            } else if (!entry.directory && filesToo &&
                       MatchesDosPattern(entry.name.c_str(), pattern.c_str())) {
                files.push_back(Lower(entry.name));
            }
        }
    }
    bool root = current.size() <= 3;
    if (directoriesToo && !root) {
        directories.push_back("[..]");
    }
    auto ignoringCase = [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    };
    std::stable_sort(files.begin(), files.end(), ignoringCase);
    std::stable_sort(directories.begin(), directories.end(), ignoringCase);
    // Names that differ only in letter case on the host read alike here, and a DOS path reaches
    // only one of them (the exact name first, else the smallest in byte order), so each is
    // listed once: a second entry would open the first one's file.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    std::vector<std::string> items = std::move(files);
    items.insert(items.end(), directories.begin(), directories.end());
    if ((fileType & DDL_DRIVES) != 0) {
        for (char drive : DriveLetters()) {
            items.push_back(std::string("[-") + drive + "-]");
        }
    }
    for (const std::string& item : items) {
        SendMessage(list, LB_INSERTSTRING, AtTheEnd, PointerToParam(item.c_str()));
    }
}

} // namespace

extern "C" int DlgDirList(HWND dialog, char* pathSpec, int listBoxId, int staticPathId,
                          UINT fileType) {
    SplitSpec split = Split(pathSpec != nullptr && *pathSpec ? pathSpec : "*.*");
    HWND list = listBoxId != 0 ? GetDlgItem(dialog, listBoxId) : 0;
    if (listBoxId != 0 && list == 0) {
        return FALSE;
    }
    // A pattern cannot hold a path character; "*.*" and the like are all it may be.
    if (split.pattern.find_first_of("/") != std::string::npos) {
        return FALSE;
    }
    if (!split.directory.empty()) {
        std::optional<std::string> directory = QualifyDirectory(split.directory);
        if (!directory || !SetCurrentDosDirectory(directory->c_str())) {
            return FALSE;
        }
    } else if (!ListDosDirectory(CurrentDosDirectory().c_str())) {
        return FALSE;
    }
    if (pathSpec != nullptr) {
        std::strcpy(pathSpec, split.pattern.c_str()); // never longer than what it held, or "*.*"
    }
    if (list != 0) {
        FillList(list, split.pattern, fileType);
    }
    if (staticPathId != 0) {
        SetDlgItemText(dialog, staticPathId, Lower(CurrentDosDirectory()).c_str());
    }
    return TRUE;
}

extern "C" BOOL DlgDirSelect(HWND dialog, char* buffer, int listBoxId) {
    if (buffer == nullptr) {
        return FALSE;
    }
    HWND list = GetDlgItem(dialog, listBoxId);
    // With nothing selected the caller's buffer is left as it was, as in Windows.
    LRESULT selection = SendMessage(list, LB_GETCURSEL, 0, 0);
    if (list == 0 || selection == LB_ERR) {
        return FALSE;
    }
    LRESULT length = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(selection), 0);
    if (length < 0) {
        return FALSE;
    }
    std::string item(static_cast<std::size_t>(length), '\0');
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(selection), PointerToParam(item.data()));
    item.resize(std::strlen(item.c_str()));

    std::string chosen = item;
    bool directory = false;
    if (item.size() == 5 && item.compare(0, 2, "[-") == 0 && item.compare(3, 2, "-]") == 0) {
        chosen = std::string(1, item[2]) + ":";
        directory = true;
    } else if (item.size() >= 2 && item.front() == '[' && item.back() == ']') {
        chosen = item.substr(1, item.size() - 2) + "\\";
        directory = true;
    }
    if (chosen.size() >= SelectionBufferSize) {
        chosen.resize(SelectionBufferSize - 1);
    }
    std::strcpy(buffer, chosen.c_str());
    return directory ? TRUE : FALSE;
}
