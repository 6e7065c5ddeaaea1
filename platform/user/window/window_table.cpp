#include "user/window/window_table.h"

#include "kernel/kernel.h"

#include <map>
#include <memory>

namespace win16 {
namespace {

std::vector<WindowClassRecord> classes;
// Ordered by creation so that ChildWindows and AllWindows come out in creation order; the key is
// a sequence number, the handle lives in the record.
std::map<uint64_t, std::unique_ptr<WindowRecord>> windows;
std::map<HWND, uint64_t> sequenceOfHandle;
uint64_t nextSequence = 1;
HWND nextHandle = 0x0100;

} // namespace

const WindowClassRecord* FindWindowClass(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const WindowClassRecord& record : classes) {
        if (lstrcmpi(record.name.c_str(), name) == 0) {
            return &record;
        }
    }
    return nullptr;
}

WindowRecord* FindWindowRecord(HWND window) {
    auto found = sequenceOfHandle.find(window);
    if (found == sequenceOfHandle.end()) {
        return nullptr;
    }
    return windows.at(found->second).get();
}

WindowRecord& AddWindowRecord() {
    // Handles are even like Windows' own, skip 0, and are not reused soon after a window dies,
    // so a stale handle is much more likely to be refused than to reach a stranger.
    while (nextHandle == 0 || sequenceOfHandle.count(nextHandle) != 0) {
        nextHandle = static_cast<HWND>(nextHandle + 2);
    }
    HWND handle = nextHandle;
    nextHandle = static_cast<HWND>(nextHandle + 2);
    uint64_t sequence = nextSequence++;
    auto record = std::make_unique<WindowRecord>();
    record->handle = handle;
    WindowRecord& result = *record;
    windows.emplace(sequence, std::move(record));
    sequenceOfHandle.emplace(handle, sequence);
    return result;
}

void RemoveWindowRecord(HWND window) {
    auto found = sequenceOfHandle.find(window);
    if (found == sequenceOfHandle.end()) {
        return;
    }
    windows.erase(found->second);
    sequenceOfHandle.erase(found);
}

std::vector<HWND> ChildWindows(HWND window) {
    std::vector<HWND> children;
    for (const auto& [sequence, record] : windows) {
        if (record->parent == window) {
            children.push_back(record->handle);
        }
    }
    return children;
}

std::vector<HWND> AllWindows() {
    std::vector<HWND> all;
    for (const auto& [sequence, record] : windows) {
        all.push_back(record->handle);
    }
    return all;
}

HWND TopLevelWindow(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    while (record != nullptr && (record->style & WS_CHILD) != 0 && record->parent != 0) {
        WindowRecord* parent = FindWindowRecord(record->parent);
        if (parent == nullptr) {
            break;
        }
        record = parent;
    }
    return record != nullptr ? record->handle : 0;
}

} // namespace win16

extern "C" BOOL RegisterClass(const WNDCLASS* windowClass) {
    using namespace win16;
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpszClassName[0] == '\0' || windowClass->lpfnWndProc == nullptr) {
        return FALSE;
    }
    if (FindWindowClass(windowClass->lpszClassName) != nullptr) {
        return FALSE; // Windows refuses a second class of the same name
    }
    WindowClassRecord record;
    record.name = windowClass->lpszClassName;
    record.style = windowClass->style;
    record.procedure = windowClass->lpfnWndProc;
    record.instance = windowClass->hInstance;
    record.icon = windowClass->hIcon;
    record.cursor = windowClass->hCursor;
    record.background = windowClass->hbrBackground;
    classes.push_back(std::move(record));
    return TRUE;
}
