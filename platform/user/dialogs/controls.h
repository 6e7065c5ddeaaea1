// Inside the USER layer: the built-in control classes "STATIC", "EDIT", "LISTBOX", "COMBOBOX" and
// "BUTTON". Each control is a real window of its class; its state lives here, by handle, from
// WM_CREATE to WM_DESTROY. The FLTK dialog view reads the state to draw it, and user input
// (from the display or from a test) reaches a control as one of the input messages below, which
// the control handles exactly as Windows handles a click or a key: it changes its state and
// notifies its parent with WM_COMMAND.
#pragma once

#include "user/user.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win16 {

enum class ControlKind { Static, Edit, ListBox, ComboBox, Button };

// Styles of the built-in classes that the controls act on.
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_BLACKFRAME = 0x0007;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C; // the last static type that Windows 3.1 knows
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_LOWERCASE = 0x0010;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD CBS_TYPEMASK = 0x0003;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_LEFTTEXT = 0x0020;
constexpr WORD CBN_SELCHANGE = 1;

// The text limit of an edit control before EM_LIMITTEXT, as in Windows 3.1.
constexpr std::size_t DefaultEditLimit = 30000;

// Input messages: what a user does to a control. They live in the range Windows keeps for
// itself, below WM_USER, where no control message of the program can collide with them.
constexpr UINT CTL_CLICK = 0x03A0;       // a button is clicked (space bar or mouse)
constexpr UINT CTL_REPLACETEXT = 0x03A1; // an edit field's text becomes the lParam text
constexpr UINT CTL_SELECT = 0x03A2;      // a list or combo box item wParam is picked
constexpr UINT CTL_DBLCLK = 0x03A3;      // a list box item wParam is double-clicked
constexpr UINT CTL_VIEWEDIT = 0x03A4;    // an edit field's text was changed in its FLTK view

struct ControlState {
    ControlKind kind = ControlKind::Static;
    DWORD style = 0;
    std::string text;               // statics, buttons and edit fields
    std::vector<std::string> items; // list and combo boxes
    int selection = -1;
    UINT check = BST_UNCHECKED;
    std::size_t limit = DefaultEditLimit;
    uint32_t version = 0; // bumped by every change, so a view redraws only what changed
};

// Registers the five classes once; later calls do nothing.
void RegisterControlClasses();
ControlState* FindControl(HWND control);
const char* ControlClassName(ControlKind kind);

// Sends WM_COMMAND to the control's parent: wParam the id, lParam the control and the code.
void NotifyParent(HWND control, WORD code);

// The default push button among the dialog's controls, or 0.
HWND DefaultButton(HWND dialog);

} // namespace win16
