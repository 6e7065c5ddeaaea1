// The USER calls of our Win16 layer: windows, classes and messages, the message loop, timers,
// focus and cursor, registered messages, dialogs and their controls, directory lists, message
// boxes and string resources. Semantics are those of Windows 3.1 as the program relies on them.
#pragma once

#include "user/far_pointer.h"
#include "user/virtual_keys.h"
#include "win16types.h"

using HBRUSH = uint16_t;
using HICON = uint16_t;
using HCURSOR = uint16_t;
using HMENU = uint16_t;
using HGDIOBJ = uint16_t;
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);

struct POINT {
    int16_t x;
    int16_t y;
};

struct RECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

// PostMessage fills time and pt when the message is posted, not when it is taken, so a handler
// sees where the pointer was at that moment.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height comes before width and y before x, as in Windows and opposite to the arguments of
    // CreateWindowEx, so a positional initialiser must follow this order.
    int16_t cy, cx, y, x;
    DWORD style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

// ---- Messages -----------------------------------------------------------------------------

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
// SetFocus sends this and WM_KILLFOCUS directly, past the queue. wParam here is the window that
// had the focus, 0 if none; with WM_KILLFOCUS it is the window that gets it.
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
// wParam is the buffer size including the NUL: DefWindowProc copies at most wParam - 1 characters
// and returns how many. For the text "Saver" and a size of 4 the buffer holds "Sav" and the result
// is 3.
constexpr UINT WM_GETTEXT = 0x000D;
// The length leaves out the NUL, so a buffer for the whole text needs one more.
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
// wParam is the timer id, by which DispatchMessage finds the timer's own procedure; a timer
// without one reaches the window procedure.
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
// Control messages count from here separately for each kind of control, so numbers repeat: 0x0407
// is LB_SETCURSEL to a list box and CB_GETCURSEL to a combo box. The receiving window decides the
// meaning.
constexpr UINT WM_USER = 0x0400;

// DefWindowProc masks wParam with 0xFFF0 before it compares, so 0xF063 closes the window as well.
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_SCREENSAVE = 0xF140;

// Edit controls and their notifications.
constexpr UINT EM_LIMITTEXT = WM_USER + 21;
constexpr WORD EN_CHANGE = 0x0300;

// Buttons.
constexpr UINT BM_GETCHECK = WM_USER + 0;
constexpr UINT BM_SETCHECK = WM_USER + 1;
constexpr WORD BN_CLICKED = 0;

// List boxes.
constexpr UINT LB_ADDSTRING = WM_USER + 1;
constexpr UINT LB_INSERTSTRING = WM_USER + 2;
constexpr UINT LB_DELETESTRING = WM_USER + 3;
constexpr UINT LB_RESETCONTENT = WM_USER + 5;
constexpr UINT LB_SETCURSEL = WM_USER + 7;
constexpr UINT LB_GETCURSEL = WM_USER + 9;
constexpr UINT LB_GETTEXT = WM_USER + 10;
constexpr UINT LB_GETTEXTLEN = WM_USER + 11;
constexpr UINT LB_GETCOUNT = WM_USER + 12;
constexpr UINT LB_FINDSTRING = WM_USER + 16;
// Index 0 is the first entry, so a missing selection has to be tested against this value and not
// against 0.
constexpr LRESULT LB_ERR = -1;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

// Combo boxes.
constexpr UINT CB_ADDSTRING = WM_USER + 3;
constexpr UINT CB_DELETESTRING = WM_USER + 4;
constexpr UINT CB_GETCOUNT = WM_USER + 6;
constexpr UINT CB_GETCURSEL = WM_USER + 7;
constexpr UINT CB_GETLBTEXT = WM_USER + 8;
constexpr UINT CB_GETLBTEXTLEN = WM_USER + 9;
constexpr UINT CB_RESETCONTENT = WM_USER + 11;
constexpr UINT CB_SETCURSEL = WM_USER + 14;
constexpr LRESULT CB_ERR = -1;

// ---- Styles and show commands -------------------------------------------------------------

constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
// This contains the WS_BORDER bit, so a window with only a border also gives a nonzero style &
// WS_CAPTION. Compare the masked value with WS_CAPTION itself to find a title bar.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_SAVEBITS = 0x0800;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

constexpr int BLACK_BRUSH = 4;

// ---- Dialog directory lists and message boxes ---------------------------------------------

constexpr UINT DDL_READWRITE = 0x0000;
constexpr UINT DDL_DIRECTORY = 0x0010;
constexpr UINT DDL_DRIVES = 0x4000;
// In Windows this leaves out the ordinary files, which are otherwise listed along with the flagged
// kinds: DDL_DRIVES | DDL_EXCLUSIVE, 0xC000, lists drives alone.
constexpr UINT DDL_EXCLUSIVE = 0x8000;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

extern "C" {

// ---- Windows, classes and messages --------------------------------------------------------

BOOL RegisterClass(const WNDCLASS* windowClass);
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window); // WM_DESTROY is delivered before it returns
BOOL IsWindow(HWND window);
// WM_CLOSE destroys the window here, so a procedure that wants to stay open must answer it without
// passing it on. Unhandled messages and unknown windows give 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure before returning, ahead of anything still queued. An unknown window
// gives 0, which looks the same as a procedure that answered 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE if the handle names no window. Handle 0 is accepted, but DispatchMessage delivers such a
// message to no window procedure.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posted messages come first, then the quit message, then due timers. The filter is an inclusive
// range and 0, 0 admits everything; a range without WM_TIMER holds timers back, but the quit
// message is handed out whatever the filter. A null msg also gives FALSE.
BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax); // FALSE on WM_QUIT
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// Sets a flag instead of queueing, so posted messages that pass the filter are still handed out
// first. A second call before the flag is taken replaces the exit code.
void PostQuitMessage(int exitCode);
BOOL ShowWindow(HWND window, int cmdShow);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsWindowVisible(HWND window);
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
HWND SetFocus(HWND window); // the window that had the focus
HWND GetFocus();
int GetKeyState(int virtualKey); // negative while the key is held down
HWND GetActiveWindow();
HWND GetParent(HWND window);
int GetWindowText(HWND window, char* buffer, int size);
BOOL SetWindowText(HWND window, const char* text);
int GetSystemMetrics(int index);
int ShowCursor(BOOL show);
HGDIOBJ GetStockObject(int object);

UINT RegisterWindowMessage(const char* name); // 0xC000..0xFFFF, one number per name (any case)

UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC timerFunc); // 0 on failure
BOOL KillTimer(HWND window, UINT id);
DWORD GetTickCount(); // milliseconds on the layer's clock (real or virtual)

// ---- Dialogs and controls -----------------------------------------------------------------

int DialogBox(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC dialogFunc);
void EndDialog(HWND dialog, int result);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
void SetDlgItemText(HWND dialog, int id, const char* text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
void CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
void CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
int DlgDirList(HWND dialog, char* pathSpec, int listBoxId, int staticPathId, UINT fileType);
BOOL DlgDirSelect(HWND dialog, char* buffer, int listBoxId);
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
int LoadString(HINSTANCE instance, UINT id, char* buffer, int bufferMax);
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
void FreeProcInstance(FARPROC proc);

// ---- The pointer --------------------------------------------------------------------------

BOOL GetCursorPos(POINT* point); // screen coordinates
void SetCursorPos(int x, int y);

} // extern "C"

namespace win16 {
// WM_CREATE carries its CREATESTRUCT as a ticket (see user/far_pointer.h): a window procedure
// reads it with CreateParams(lParam), good for as long as WM_CREATE is being handled.
const CREATESTRUCT* CreateParams(LPARAM lParam);
} // namespace win16
