// The program's dialog templates: 2003, the setup dialog, 2, the song chooser, and 2004, the
// music dialog that setup's Music button opens. Positions and sizes are in dialog units; the
// controls stand in template order, which is also their tab order.
#include "resources/dialog_templates.h"

namespace {

// The leading 0x5 of the written-out control styles is these same two bits. Used bare, it gives a
// left-aligned STATIC, since SS_LEFT is 0.
constexpr DWORD ControlBase = 0x50000000; // WS_CHILD | WS_VISIBLE

// Controls with id -1 cannot be told apart by id. Control 103 sits inside the empty framed STATIC
// before it: 18 + 141 = 159 stays within 16 + 144 = 160, and 78 + 11 = 89 within 76 + 14 = 90, so
// move or resize the two together.
const DialogItemTemplate SetupItems[] = {
    {102, "LISTBOX", "", 8, 50, 71, 60, 0x50A30003},
    {-1, "STATIC", "Screen to Use:", 18, 16, 88, 12, 0x50020000},
    {101, "COMBOBOX", "", 16, 30, 146, 72, 0x50010303},
    {-1, "STATIC", "Song to Use:", 16, 60, 92, 12, 0x50020000},
    {-1, "STATIC", "", 16, 76, 144, 14, 0x50020007},
    {103, "STATIC", "", 18, 78, 141, 11, 0x50020000},
    {104, "BUTTON", "Change", 166, 76, 38, 14, 0x50010000},
    {105, "BUTTON", "&Music...", 166, 30, 46, 14, 0x50010000},
    {1, "BUTTON", "&OK", 36, 106, 54, 16, 0x50010001},
    {2, "BUTTON", "&Cancel", 124, 106, 54, 16, 0x50010000},
};

// The style's 0x40 bit is DS_SETFONT, which goes with the font name and size. Dialog units scale
// with the font, so changing it resizes every control.
const DialogTemplate SetupDialog = {2003,
                                    "Kadenzo Screen Saver",
                                    "Helv",
                                    8,
                                    62,
                                    49,
                                    222,
                                    131,
                                    0x90C800C0,
                                    SetupItems,
                                    sizeof SetupItems / sizeof SetupItems[0]};

// WS_GROUP (0x00020000) on 211 opens the radio group and on OK ends it, so choosing one file type
// clears the other three. A control with that bit placed among them would split the group.
const DialogItemTemplate ChooserItems[] = {
    {201, "STATIC", "Name of file:", 7, 6, 46, 10, ControlBase},
    {202, "EDIT", "", 58, 4, 166, 13, 0x50810088},
    {203, "STATIC", "Directory is:", 7, 22, 45, 10, ControlBase},
    {204, "STATIC", "", 58, 21, 168, 14, ControlBase},
    {205, "STATIC", "Files", 8, 42, 50, 7, ControlBase},
    {206, "LISTBOX", "", 8, 50, 71, 60, 0x50A30003},
    {207, "STATIC", "Directories", 84, 42, 50, 8, ControlBase},
    {208, "LISTBOX", "", 84, 50, 72, 62, 0x50A10003},
    {-1, "STATIC", "Type of file", 190, 64, 50, 8, 0x50000010},
    {211, "BUTTON", "&Composer File", 160, 52, 65, 12, 0x50030029},
    {212, "BUTTON", "&Tapedeck File", 160, 64, 65, 12, 0x50010029},
    {210, "BUTTON", "&Std Midi File", 160, 76, 65, 12, 0x50010029},
    {213, "BUTTON", "&Juke Box File", 160, 88, 65, 12, 0x50010029},
    {1, "BUTTON", "&OK", 58, 110, 33, 15, 0x50030001},
    {2, "BUTTON", "&Cancel", 140, 110, 33, 15, 0x50010000},
};

// With no font name, the style must leave DS_SETFONT out: it ends in 0x80 where the other two
// dialogs have 0xC0.
const DialogTemplate ChooserDialog = {2,
                                      "Choose a Song",
                                      nullptr, // the system font
                                      0,
                                      38,
                                      42,
                                      236,
                                      134,
                                      0x90C80080,
                                      ChooserItems,
                                      sizeof ChooserItems / sizeof ChooserItems[0]};

// Field 402 lacks the ES_UPPERCASE bit (0x8) that the chooser's 202 has, so its text stays as
// typed.
const DialogItemTemplate MusicItems[] = {
    {-1, "STATIC", "Fade the music out after", 8, 10, 92, 10, ControlBase},
    {401, "EDIT", "", 102, 8, 26, 13, 0x50810080},
    {-1, "STATIC", "minutes (0: never)", 132, 10, 80, 10, ControlBase},
    {-1, "STATIC", "Quiet hours:", 8, 30, 52, 10, ControlBase},
    {402, "EDIT", "", 62, 28, 110, 13, 0x50810080},
    {-1, "STATIC", "as 22:00-07:00 -20 (dB) or 22:00-07:00 silent; off for none", 8, 46, 216, 10,
     ControlBase},
    {1, "BUTTON", "&OK", 46, 64, 50, 15, 0x50030001},
    {2, "BUTTON", "&Cancel", 130, 64, 50, 15, 0x50010000},
};

// The buttons end at 64 + 15 = 79 of 86 units, so another row needs a taller dialog.
const DialogTemplate MusicDialog = {2004,
                                    "Music",
                                    "Helv",
                                    8,
                                    70,
                                    60,
                                    228,
                                    86,
                                    0x90C800C0,
                                    MusicItems,
                                    sizeof MusicItems / sizeof MusicItems[0]};

} // namespace

// A namespace-scope const is internal by default; the header's extern declarations let other files
// link to this array and its count.
const DialogTemplate* const ProgramDialogs[] = {&SetupDialog, &ChooserDialog, &MusicDialog};
// Being a constant expression, this is set before any dynamic initialisation, so ProgramResources
// in another file cannot read it as 0.
const std::size_t ProgramDialogCount = sizeof ProgramDialogs / sizeof ProgramDialogs[0];
