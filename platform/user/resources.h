// Resources as data. A Windows program carries its dialog templates, strings and icons in its
// executable; ours hands them to the layer once at start, and DialogBox, LoadString and the
// window classes look them up by number as Windows would.
#pragma once

#include "win16types.h"

#include <cstddef>

struct DialogItemTemplate {
    int16_t id;            // control id; -1 for statics that are never addressed
    const char* className; // "STATIC", "EDIT", "LISTBOX", "COMBOBOX" or "BUTTON"
    const char* text;
    int16_t x, y, cx, cy; // dialog units
    DWORD style;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    const char* faceName; // nullptr: the system font
    int16_t pointSize;
    int16_t x, y, cx, cy; // dialog units
    DWORD style;
    const DialogItemTemplate* items; // in template order
    std::size_t itemCount;
};

struct StringResource {
    UINT id;
    const char* text;
};

// A small indexed image: rows of characters, each naming a colour of the palette.
struct IconResource {
    UINT id;
    int width;
    int height;
    const char* const* rows;
    const char* palette; // "c=RRGGBB;..." pairs: character, '=', six hex digits, ';'
};

struct ModuleResources {
    const DialogTemplate* const* dialogs;
    std::size_t dialogCount;
    const StringResource* strings;
    std::size_t stringCount;
    const IconResource* const* icons;
    std::size_t iconCount;
    const char* moduleDescription; // the NE module description, "SCRNSAVE : ..."
};

namespace win16 {
// Registers the program's resources for the instance handle that the layer gives the program.
void RegisterModuleResources(const ModuleResources& resources);
const DialogTemplate* FindDialogTemplate(UINT id);
const StringResource* FindString(UINT id);
const IconResource* FindIcon(UINT id);
} // namespace win16
