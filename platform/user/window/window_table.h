// Inside the USER layer: the registered window classes and the live windows, by handle.
// Window procedures may create and destroy windows while they run, so code here looks a window
// up again after every call into a procedure instead of keeping a pointer across it.
#pragma once

#include "user/host_window_id.h"
#include "user/user.h"

#include <string>
#include <vector>

namespace win16 {

struct WindowClassRecord {
    std::string name; // as registered; looked up without regard to case
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = 0;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH background = 0;
};

struct WindowRecord {
    HWND handle = 0;
    WindowClassRecord windowClass; // a copy: the class may be unregistered later
    WNDPROC procedure = nullptr;
    HWND parent = 0; // the parent of a child window, the owner of a popup
    DWORD style = 0;
    DWORD exStyle = 0;
    int16_t x = 0, y = 0, width = 0, height = 0;
    UINT id = 0; // the menu argument of a child window: its control id
    HINSTANCE instance = 0;
    std::string text;
    bool destroying = false;        // WM_DESTROY has been or is being sent
    bool renderedElsewhere = false; // see SetWindowRenderedElsewhere (backend.h)
    HostWindowId hostWindow = 0;    // see SetWindowInHostWindow (backend.h); 0: none
};

const WindowClassRecord* FindWindowClass(const char* name);

WindowRecord* FindWindowRecord(HWND window); // nullptr for 0, unknown and destroyed handles
// Allocates an unused, even, non-zero handle and a record for it.
WindowRecord& AddWindowRecord();
void RemoveWindowRecord(HWND window);
// The windows whose parent (or owner) is window, in creation order.
std::vector<HWND> ChildWindows(HWND window);
// Every live window, in creation order.
std::vector<HWND> AllWindows();
// Top-level ancestor: the window itself when it has no parent.
HWND TopLevelWindow(HWND window);

} // namespace win16
