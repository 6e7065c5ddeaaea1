// The dialog control model without a display: a test dialog of every control kind, driven by
// messages and by the same user input that the display produces.
#include "user/dialogs/controls.h"
#include "user/dialogs/dialog_hooks.h"
#include "user/resources.h"
#include "user/user.h"
#include "user/virtual_keys.h"
#include "user/window/key_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using win16::BS_AUTORADIOBUTTON;
using win16::BS_DEFPUSHBUTTON;
using win16::CBN_SELCHANGE;
using win16::ES_UPPERCASE;

constexpr UINT TestDialogId = 900;
constexpr DWORD Visible = 0x50000000; // WS_CHILD | WS_VISIBLE

enum Id : int16_t {
    Label = 5,
    UpperEdit = 10,
    PlainEdit = 11,
    SortedList = 20,
    PlainList = 21,
    Combo = 30,
    RadioA = 40, // first group
    RadioB = 41,
    RadioC = 42,
    RadioX = 50, // second group
    RadioY = 51,
};

// Item order is the Tab order, which several tests count on: UpperEdit, PlainEdit and SortedList
// are the first three tab stops. WS_GROUP opens a new group, so the radio groups run from RadioA
// to RadioC and from RadioX to RadioY, and OK closes the second one off. Of the thirteen items all
// but the label take the focus with Tab, which leaves twelve stops.
const DialogItemTemplate Items[] = {
    {Label, "STATIC", "Name:", 4, 4, 40, 8, Visible},
    {UpperEdit, "EDIT", "", 50, 4, 100, 12, Visible | WS_BORDER | WS_TABSTOP | ES_UPPERCASE},
    {PlainEdit, "EDIT", "", 50, 20, 100, 12, Visible | WS_BORDER | WS_TABSTOP},
    {SortedList, "LISTBOX", "", 4, 40, 60, 60, 0x50A30003},                  // notify, sorted
    {PlainList, "LISTBOX", "", 70, 40, 60, 60, 0x50A10001},                  // notify only
    {Combo, "COMBOBOX", "", 140, 40, 80, 60, Visible | WS_TABSTOP | 0x0303}, // sorted drop list
    {RadioA, "BUTTON", "A", 4, 104, 40, 10, Visible | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {RadioB, "BUTTON", "B", 4, 114, 40, 10, Visible | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {RadioC, "BUTTON", "C", 4, 124, 40, 10, Visible | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {RadioX, "BUTTON", "X", 60, 104, 40, 10, Visible | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {RadioY, "BUTTON", "Y", 60, 114, 40, 10, Visible | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {IDOK, "BUTTON", "&OK", 120, 130, 40, 14, Visible | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "BUTTON", "&Cancel", 170, 130, 40, 14, Visible | WS_TABSTOP},
};

const DialogTemplate TestDialog = {TestDialogId,
                                   "Controls",
                                   nullptr,
                                   0,
                                   10,
                                   10,
                                   230,
                                   150,
                                   0x90C80080,
                                   Items,
                                   sizeof Items / sizeof Items[0]};
const DialogTemplate* const Dialogs[] = {&TestDialog};
const ModuleResources Resources = {Dialogs, 1, nullptr, 0, nullptr, 0, "SCRNSAVE : Test"};

struct Command {
    WPARAM wParam;
    LPARAM lParam;
};
// TestProc is passed as a plain function, which can capture nothing, so what it records and what
// it should do at WM_INITDIALOG live out here. Run empties this list before it opens a dialog.
std::vector<Command> commands;
std::function<BOOL(HWND dialog, HWND firstTabStop)> onInit;

// Records each WM_COMMAND it gets and answers FALSE to the messages it does not handle, which
// leaves them to the dialog's default processing. With no onInit set, WM_INITDIALOG is answered
// TRUE.
BOOL TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        return onInit ? onInit(dialog, static_cast<HWND>(wParam)) : TRUE;
    }
    if (message == WM_COMMAND) {
        commands.push_back({wParam, lParam});
        return TRUE;
    }
    return FALSE;
}

using Body = std::function<void(HWND dialog)>;

// Tests open the dialog through Run, as often as they need; each opening starts with empty lists
// and unchecked radio buttons. The constructor registers the template and clears the recorded
// message boxes, which outlive a dialog.
class DialogControlsTest : public ::testing::Test {
  protected:
    DialogControlsTest() {
        win16::RegisterModuleResources(Resources);
        win16::ClearShownMessageBoxes();
        onInit = nullptr;
    }
    ~DialogControlsTest() override {
        // The driver and onInit can hold lambdas with references to a test's locals; dropping them
        // here keeps a later dialog from calling into variables that are gone.
        win16::SetDialogDriver({});
        onInit = nullptr;
    }

    // Opens the test dialog, runs the body on it once it is shown, and ends it.
    void Run(const Body& body) {
        // Starts with no focus, so a focus seen in the body comes from this dialog and was not
        // left by the one before.
        SetFocus(0);
        commands.clear();
        // DialogBox is modal: it calls the driver once the dialog is up and returns after
        // EndDialog. The body is taken by reference, which holds because it outlives the DialogBox
        // call; the next Run installs a new driver. An ASSERT that fails in a body returns from
        // the body alone, so EndDialog still follows and Run comes to its end.
        win16::SetDialogDriver([&](HWND dialog, UINT) {
            body(dialog);
            EndDialog(dialog, IDOK);
        });
        EXPECT_EQ(DialogBox(0, TestDialogId, 0, TestProc), IDOK);
    }
};

LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam = 0, const char* text = nullptr) {
    return SendDlgItemMessage(dialog, id, message, wParam, win16::PointerToParam(text));
}

std::string Text(HWND dialog, int id) {
    char text[128];
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// List boxes and combo boxes use different message numbers for the same questions, so the caller
// passes both. The get-text message does not tell the control how large the buffer is, so an item
// may have at most 127 characters.
std::vector<std::string> ListOf(HWND dialog, int id, UINT getCount, UINT getText) {
    std::vector<std::string> items;
    LRESULT count = Send(dialog, id, getCount);
    for (LRESULT i = 0; i < count; ++i) {
        char text[128];
        SendDlgItemMessage(dialog, id, getText, static_cast<WPARAM>(i),
                           win16::PointerToParam(text));
        items.push_back(text);
    }
    return items;
}

// Each row adds its strings to one control and checks where each went; sorting ignores case and
// an equal string goes after the ones already there.
TEST_F(DialogControlsTest, AddStringReturnsThePositionAndCountsItems) {
    struct Row {
        const char* name;
        int id;
        UINT add, getCount, getText;
        std::vector<const char*> added;
        // Positions are those at the moment of each add, not the final ones, so an early string
        // may have moved on since.
        std::vector<LRESULT> positions;
        std::vector<std::string> order;
    };
    // In the sorted list delta goes to 0, Alpha before it to 0, charlie between them to 1, bravo
    // before charlie to 1, alpha behind its equal Alpha to 1, and [..] ahead of them to 0. The
    // last one fixes how case is ignored: [ comes before the small letters in ASCII but after the
    // capitals, so comparing in capitals would put it at the end.
    const Row rows[] = {
        {"sorted list",
         SortedList,
         LB_ADDSTRING,
         LB_GETCOUNT,
         LB_GETTEXT,
         {"delta", "Alpha", "charlie", "bravo", "alpha", "[..]"},
         {0, 0, 1, 1, 1, 0},
         {"[..]", "Alpha", "alpha", "bravo", "charlie", "delta"}},
        {"unsorted list",
         PlainList,
         LB_ADDSTRING,
         LB_GETCOUNT,
         LB_GETTEXT,
         {"delta", "Alpha", "charlie"},
         {0, 1, 2},
         {"delta", "Alpha", "charlie"}},
        {"sorted combo box",
         Combo,
         CB_ADDSTRING,
         CB_GETCOUNT,
         CB_GETLBTEXT,
         {"Stars", "(None)", "Kadenzo Screen Saver", "Drift", ""},
         {0, 0, 1, 1, 0},
         {"", "(None)", "Drift", "Kadenzo Screen Saver", "Stars"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Run([&](HWND dialog) {
            std::vector<LRESULT> positions;
            for (const char* text : row.added) {
                positions.push_back(Send(dialog, row.id, row.add, 0, text));
            }
            EXPECT_EQ(positions, row.positions);
            EXPECT_EQ(Send(dialog, row.id, row.getCount), static_cast<LRESULT>(row.order.size()));
            EXPECT_EQ(ListOf(dialog, row.id, row.getCount, row.getText), row.order);
            EXPECT_TRUE(commands.empty()) << "the program's own calls notify nothing";
        });
    }
    Run([](HWND dialog) {
        Send(dialog, SortedList, LB_ADDSTRING, 0, "one");
        Send(dialog, SortedList, LB_RESETCONTENT);
        EXPECT_EQ(Send(dialog, SortedList, LB_GETCOUNT), 0);
    });
}

// A list of three items: every index that is not there fails and leaves the buffer untouched; a
// selection out of range fails and leaves nothing selected.
TEST_F(DialogControlsTest, IndexesOutOfRangeFail) {
    struct Row {
        int id;
        UINT message;
        WPARAM index;
        LRESULT expected;
    };
    // Both controls sort, so beta, alpha, gamma are held as alpha 0, beta 1, gamma 2. Index 2 of
    // the list gives the 5 letters of gamma and index 0 of the combo box the 5 of alpha, where
    // unsorted it would be beta with 4. Index 3 is the first past the end, and 0xFFFF is -1 in 16
    // bits.
    const Row rows[] = {
        {SortedList, LB_GETTEXT, 2, 5},
        {SortedList, LB_GETTEXT, 3, LB_ERR},
        {SortedList, LB_GETTEXT, 0xFFFF, LB_ERR},
        {SortedList, LB_GETTEXTLEN, 3, LB_ERR},
        {Combo, CB_GETLBTEXT, 0, 5},
        {Combo, CB_GETLBTEXT, 3, CB_ERR},
        {Combo, CB_GETLBTEXT, 0xFFFF, CB_ERR},
        {Combo, CB_GETLBTEXTLEN, 7, CB_ERR},
        {SortedList, LB_SETCURSEL, 1, 1},
        {SortedList, LB_SETCURSEL, 3, LB_ERR},
        {Combo, CB_SETCURSEL, 2, 2},
        {Combo, CB_SETCURSEL, 3, CB_ERR},
        {Combo, CB_SETCURSEL, 0xFFFF, CB_ERR},
    };
    Run([&](HWND dialog) {
        for (const char* text : {"beta", "alpha", "gamma"}) {
            Send(dialog, SortedList, LB_ADDSTRING, 0, text);
            Send(dialog, Combo, CB_ADDSTRING, 0, text);
        }
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const Row& row = rows[i];
            bool select = row.message == LB_SETCURSEL || row.message == CB_SETCURSEL;
            UINT getSelection = row.id == Combo ? CB_GETCURSEL : LB_GETCURSEL;
            // Item 0 is selected before each row, so a selection that fails has to be seen to
            // clear it: the current selection goes from 0 to the error value.
            Send(dialog, row.id, row.id == Combo ? CB_SETCURSEL : LB_SETCURSEL, 0);
            char buffer[16];
            // The fill shows whether the control wrote anything, even a lone terminator. Sixteen
            // bytes hold the longest item here.
            std::memset(buffer, '#', sizeof buffer);
            LRESULT result = SendDlgItemMessage(dialog, row.id, row.message, row.index,
                                                win16::PointerToParam(buffer));
            EXPECT_EQ(result, row.expected) << "row " << i;
            if (select) {
                EXPECT_EQ(Send(dialog, row.id, getSelection), row.expected) << "row " << i;
            } else if (row.expected == LB_ERR) {
                // LB_ERR and CB_ERR are both -1, so this branch covers the combo box rows too. The
                // length messages get the buffer as well and must leave it alone.
                EXPECT_EQ(buffer[0], '#') << "row " << i << " wrote into the buffer";
            }
        }
    });
}

// Clicks of the user and the program's CheckDlgButton on two groups of automatic radio buttons.
TEST_F(DialogControlsTest, AutomaticRadioButtonsCheckOneAtATimePerGroup) {
    // Click goes the way of the user's input, Check and Uncheck through the program's
    // CheckDlgButton, and the two differ: a click clears the rest of its group, a call changes its
    // one button.
    enum Act { Click, Check, Uncheck };
    struct Step {
        Act act;
        int id;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::set<int> checked;
    };
    // Where the groups are apart, RadioB is left alone by both clicks in the second group, and
    // RadioX takes the check from RadioY. The two checks made by the program leave RadioA and
    // RadioB both on, a state that clicks alone do not produce; the click on RadioC then clears
    // both, not just one.
    const Row rows[] = {
        {"a click checks", {{Click, RadioA}}, {RadioA}},
        {"the next click moves the check", {{Click, RadioA}, {Click, RadioC}}, {RadioC}},
        {"a checked button clicked stays checked", {{Click, RadioB}, {Click, RadioB}}, {RadioB}},
        {"the groups are apart",
         {{Click, RadioB}, {Click, RadioY}, {Click, RadioX}},
         {RadioB, RadioX}},
        {"CheckDlgButton touches only its button",
         {{Check, RadioA}, {Check, RadioB}},
         {RadioA, RadioB}},
        {"a click clears what the program checked",
         {{Check, RadioA}, {Check, RadioB}, {Click, RadioC}},
         {RadioC}},
        {"unchecked by the program", {{Click, RadioC}, {Uncheck, RadioC}}, {}},
    };
    const int radios[] = {RadioA, RadioB, RadioC, RadioX, RadioY};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Run([&](HWND dialog) {
            for (const Step& step : row.steps) {
                if (step.act == Click) {
                    win16::ClickDlgItem(dialog, step.id);
                } else {
                    CheckDlgButton(dialog, step.id,
                                   step.act == Check ? BST_CHECKED : BST_UNCHECKED);
                }
            }
            for (int id : radios) {
                EXPECT_EQ(IsDlgButtonChecked(dialog, id),
                          row.checked.count(id) ? BST_CHECKED : BST_UNCHECKED)
                    << "radio " << id;
            }
        });
    }
}

// Typed text is held to the limit and the program's is not; an upper-case field upper-cases both;
// EN_CHANGE comes with every change of the text and with nothing else.
TEST_F(DialogControlsTest, EditFieldLimitCaseAndChangeNotices) {
    // Type hands over a whole text that replaces what the field holds, Char sends keys one at a
    // time, and Set is the program's own SetDlgItemText.
    enum Act { Type, Char, Set };
    struct Step {
        Act act;
        const char* text; // for Char, each character is one WM_CHAR; "\b" is Backspace
    };
    struct Row {
        const char* name;
        int id;
        WPARAM limit; // 0: the default
        std::vector<Step> steps;
        const char* text;
        int changes;
    };
    // Changes count the notices, not the characters: a typed text is one change however long,
    // while keys make one each. With a limit of 3, abcd gives three changes, since the refused d
    // changes nothing; ab and a Backspace give three as well, two letters and a removal. Typing AB
    // over AB leaves the text as it was, so there is no second notice.
    const Row rows[] = {
        {"typed into an upper-case field",
         UpperEdit,
         0,
         {{Type, "c:\\song.cmp"}},
         "C:\\SONG.CMP",
         1},
        {"set by the program", UpperEdit, 0, {{Set, "demo.tdk"}}, "DEMO.TDK", 1},
        {"a plain field keeps the case", PlainEdit, 0, {{Type, "MiXed"}}, "MiXed", 1},
        {"typed past the limit", PlainEdit, 5, {{Type, "ABCDEFG"}}, "ABCDE", 1},
        {"the program past the limit", PlainEdit, 5, {{Set, "ABCDEFG"}}, "ABCDEFG", 1},
        {"keys past the limit", UpperEdit, 3, {{Char, "abcd"}}, "ABC", 3},
        {"Backspace", PlainEdit, 0, {{Char, "ab\b"}}, "a", 3},
        {"Backspace on an empty field", PlainEdit, 0, {{Char, "\b"}}, "", 0},
        {"the same text typed again", PlainEdit, 0, {{Type, "AB"}, {Type, "AB"}}, "AB", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Run([&](HWND dialog) {
            // The limit is set before the steps, as it holds for later typing; a row with 0 sends
            // no message, so the control's own default is in force.
            if (row.limit != 0) {
                Send(dialog, row.id, EM_LIMITTEXT, row.limit);
            }
            for (const Step& step : row.steps) {
                if (step.act == Type) {
                    win16::TypeDlgItemText(dialog, row.id, step.text);
                } else if (step.act == Set) {
                    SetDlgItemText(dialog, row.id, step.text);
                } else {
                    for (const char* c = step.text; *c != '\0'; ++c) {
                        Send(dialog, row.id, WM_CHAR, static_cast<unsigned char>(*c));
                    }
                }
            }
            EXPECT_EQ(Text(dialog, row.id), row.text);
            int changes = 0;
            for (const Command& command : commands) {
                changes += command.wParam == static_cast<WPARAM>(row.id) &&
                           HIWORD(command.lParam) == EN_CHANGE;
            }
            EXPECT_EQ(changes, row.changes);
            EXPECT_EQ(static_cast<int>(commands.size()), changes) << "only EN_CHANGE expected";
        });
    }
}

// What each user input sends the dialog: wParam the control id, lParam the control's handle in
// the low word and the notification in the high word. A disabled control takes no input.
TEST_F(DialogControlsTest, InputNotifiesTheDialogWithIdHandleAndCode) {
    struct Notice {
        int id;
        WORD code;
    };
    struct Row {
        const char* name;
        Body input;
        std::vector<Notice> expected;
    };
    // After the fill below, index 1 is beta in the sorted list and alpha in the plain one. Picking
    // the selected item again changes nothing, so two picks notify once. A double-click selects
    // first, so LBN_SELCHANGE comes ahead of LBN_DBLCLK. Index 3 is one past the three items, and
    // LB_SETCURSEL is the program's own call, so neither sends anything.
    const Row rows[] = {
        {"OK clicked", [](HWND d) { win16::ClickDlgItem(d, IDOK); }, {{IDOK, BN_CLICKED}}},
        {"radio clicked", [](HWND d) { win16::ClickDlgItem(d, RadioB); }, {{RadioB, BN_CLICKED}}},
        {"text typed",
         [](HWND d) { win16::TypeDlgItemText(d, PlainEdit, "x"); },
         {{PlainEdit, EN_CHANGE}}},
        {"list item picked",
         [](HWND d) { win16::PickDlgItem(d, SortedList, 1); },
         {{SortedList, LBN_SELCHANGE}}},
        {"the picked item picked again",
         [](HWND d) {
             win16::PickDlgItem(d, SortedList, 1);
             win16::PickDlgItem(d, SortedList, 1);
         },
         {{SortedList, LBN_SELCHANGE}}},
        {"list item double-clicked",
         [](HWND d) { win16::DoubleClickDlgItem(d, PlainList, 2); },
         {{PlainList, LBN_SELCHANGE}, {PlainList, LBN_DBLCLK}}},
        {"combo item picked",
         [](HWND d) { win16::PickDlgItem(d, Combo, 0); },
         {{Combo, CBN_SELCHANGE}}},
        {"a pick past the end", [](HWND d) { win16::PickDlgItem(d, Combo, 3); }, {}},
        {"selected by the program", [](HWND d) { Send(d, SortedList, LB_SETCURSEL, 2); }, {}},
        {"disabled button clicked",
         [](HWND d) {
             EnableWindow(GetDlgItem(d, IDOK), FALSE);
             win16::ClickDlgItem(d, IDOK);
         },
         {}},
        {"disabled radio clicked",
         [](HWND d) {
             EnableWindow(GetDlgItem(d, RadioA), FALSE);
             win16::ClickDlgItem(d, RadioA);
             // Silence is not enough here: the button must not have changed its state either.
             EXPECT_EQ(IsDlgButtonChecked(d, RadioA), BST_UNCHECKED);
         },
         {}},
        {"disabled list picked",
         [](HWND d) {
             EnableWindow(GetDlgItem(d, SortedList), FALSE);
             win16::PickDlgItem(d, SortedList, 0);
             win16::DoubleClickDlgItem(d, SortedList, 0);
         },
         {}},
        {"disabled field typed into",
         [](HWND d) {
             EnableWindow(GetDlgItem(d, PlainEdit), FALSE);
             Send(d, PlainEdit, WM_CHAR, 'a');
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Run([&](HWND dialog) {
            for (const char* text : {"beta", "alpha", "gamma"}) {
                Send(dialog, SortedList, LB_ADDSTRING, 0, text);
                Send(dialog, PlainList, LB_ADDSTRING, 0, text);
                Send(dialog, Combo, CB_ADDSTRING, 0, text);
            }
            row.input(dialog);
            // The loop below indexes expected by the length of commands, so a difference in length
            // has to stop the body here.
            ASSERT_EQ(commands.size(), row.expected.size());
            for (std::size_t i = 0; i < commands.size(); ++i) {
                const Notice& notice = row.expected[i];
                EXPECT_EQ(commands[i].wParam, static_cast<WPARAM>(notice.id)) << "notice " << i;
                EXPECT_EQ(LOWORD(commands[i].lParam), GetDlgItem(dialog, notice.id))
                    << "notice " << i;
                EXPECT_EQ(HIWORD(commands[i].lParam), notice.code) << "notice " << i;
            }
        });
    }
}

// WM_INITDIALOG gets the first tab stop in wParam; answering TRUE gives the focus to the first
// tab stop that is visible and enabled once the procedure has run; FALSE leaves the focus to the
// procedure.
TEST_F(DialogControlsTest, InitDialogAnswerDecidesTheFocus) {
    struct Row {
        const char* name;
        std::function<BOOL(HWND)> init;
        int focused; // 0: the dialog itself, as a shown window with no focused control
    };
    const Row rows[] = {
        {"TRUE", [](HWND) { return TRUE; }, UpperEdit},
        {"TRUE after disabling the first",
         [](HWND d) {
             EnableWindow(GetDlgItem(d, UpperEdit), FALSE);
             return TRUE;
         },
         PlainEdit},
        {"TRUE after hiding the first two",
         [](HWND d) {
             ShowWindow(GetDlgItem(d, UpperEdit), SW_HIDE);
             ShowWindow(GetDlgItem(d, PlainEdit), SW_HIDE);
             return TRUE;
         },
         SortedList},
        {"FALSE after a focus of its own",
         [](HWND d) {
             SetFocus(GetDlgItem(d, Combo));
             return FALSE;
         },
         Combo},
        {"FALSE", [](HWND) { return FALSE; }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND firstTabStop = 0;
        // UpperEdit is passed in every row, since the first tab stop is picked before the row's
        // procedure can hide or disable it. The lambda refers to this pass's row and firstTabStop,
        // so it has to be replaced before another dialog opens, as the next pass does.
        onInit = [&](HWND dialog, HWND first) {
            firstTabStop = first;
            EXPECT_EQ(first, GetDlgItem(dialog, UpperEdit));
            return row.init(dialog);
        };
        Run([&](HWND dialog) {
            // Still 0 would mean that onInit was not called, and the check inside it would have
            // been skipped unnoticed.
            EXPECT_NE(firstTabStop, 0);
            EXPECT_EQ(GetFocus(), row.focused != 0 ? GetDlgItem(dialog, row.focused) : dialog);
        });
    }
}

// A disabled or hidden control says so and drops out of the Tab order; enabled or shown again,
// it is back.
TEST_F(DialogControlsTest, EnableAndShowWindowStateAndTabOrder) {
    struct Row {
        const char* name;
        int id;
        std::vector<BOOL> enable; // EnableWindow calls in turn
        std::vector<int> show;    // ShowWindow calls in turn
        bool enabled, visible;
    };
    // Enabled and visible are two separate states: hiding SortedList leaves it enabled, disabling
    // UpperEdit leaves it visible, and either one is enough to take a control out of the Tab
    // order.
    const Row rows[] = {
        {"disabled", UpperEdit, {FALSE}, {}, false, true},
        {"hidden", SortedList, {}, {SW_HIDE}, true, false},
        {"disabled and enabled again", Combo, {FALSE, TRUE}, {}, true, true},
        {"hidden and shown again", RadioB, {}, {SW_HIDE, SW_SHOW}, true, true},
        {"hidden and disabled", IDCANCEL, {FALSE}, {SW_HIDE}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Run([&](HWND dialog) {
            HWND control = GetDlgItem(dialog, row.id);
            for (BOOL enable : row.enable) {
                EnableWindow(control, enable);
            }
            for (int show : row.show) {
                ShowWindow(control, show);
            }
            EXPECT_EQ(IsWindowEnabled(control) != FALSE, row.enabled);
            EXPECT_EQ(IsWindowVisible(control) != FALSE, row.visible);

            // Thirteen presses for at most twelve tab stops go all the way round from any start.
            // The focus is noted after each press and not before the first, so UpperEdit, which
            // has the focus when the dialog opens, is not counted as reached unless Tab really
            // comes to it.
            std::set<HWND> reached;
            for (std::size_t i = 0; i < std::size(Items); ++i) {
                win16::PressDialogKey(dialog, VK_TAB);
                reached.insert(GetFocus());
            }
            EXPECT_EQ(reached.count(control) != 0, row.enabled && row.visible);
            EXPECT_EQ(reached.count(GetDlgItem(dialog, Label)), 0u) << "a static is no tab stop";
        });
    }
}

// With Shift held, Tab walks the same tab stops in the opposite order, wrapping at the start.
TEST_F(DialogControlsTest, ShiftTabGoesBackThroughTheTabStops) {
    Run([](HWND dialog) {
        std::vector<HWND> forward{GetFocus()};
        for (std::size_t i = 0; i < std::size(Items); ++i) {
            win16::PressDialogKey(dialog, VK_TAB);
            forward.push_back(GetFocus());
        }
        // The held key belongs to no dialog, so it is released again below; left down, it would
        // turn Tab round in dialogs opened later.
        win16::SetKeyHeld(VK_SHIFT, true);
        EXPECT_LT(GetKeyState(VK_SHIFT), 0);
        std::vector<HWND> backward;
        for (std::size_t i = 0; i < std::size(Items); ++i) {
            win16::PressDialogKey(dialog, VK_TAB);
            backward.push_back(GetFocus());
        }
        win16::SetKeyHeld(VK_SHIFT, false);
        EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
        // The list forward holds 14 entries, the start and 13 presses. With twelve stops the last
        // press lands on the second stop, PlainEdit, so the way back starts at UpperEdit, entry
        // 12. Skipping the last entry and reversing the other 13 gives just what backward should
        // hold, and the step from UpperEdit back to Cancel proves the wrap.
        std::vector<HWND> expected(forward.rbegin() + 1, forward.rend());
        EXPECT_EQ(backward, expected);
    });
}

// Without a display a message box is recorded as shown and answers OK at once.
TEST_F(DialogControlsTest, MessageBoxIsRecordedAndAnswered) {
    Run([](HWND dialog) {
        EXPECT_EQ(MessageBox(dialog, "Not a song file.", "", MB_OK | MB_ICONEXCLAMATION), IDOK);
        EXPECT_EQ(MessageBox(0, "No caption", nullptr, MB_OK), IDOK);
    });
    // The record is read after the dialog has ended. It starts empty, as the constructor clears
    // it, so the two entries are these two boxes in the order shown.
    const std::vector<win16::ShownMessageBox>& shown = win16::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].owner, 0);
    EXPECT_EQ(shown[0].text, "Not a song file.");
    EXPECT_EQ(shown[0].caption, "");
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(shown[1].owner, 0);
    // A null caption is recorded as the empty string, just like the empty one above, so the record
    // does not tell them apart.
    EXPECT_EQ(shown[1].caption, "");
    EXPECT_EQ(shown[1].type, MB_OK);
    win16::ClearShownMessageBoxes();
    EXPECT_TRUE(win16::ShownMessageBoxes().empty());
}

} // namespace
