// Icon 100: a white eighth note on a black screen in a blue frame, drawn for Kadenzo.
#include "resources/icon.h"

#include "scrnsave/scrnsave.h"

namespace {
// Draws the icon as text, one character per pixel and one string per row from the top. SaverIcon
// joins these rows to their size and to a palette that gives each letter its colour. A letter used
// here therefore needs an entry there.
const char* const SaverIconRows[] = {
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "bggggggggggggggggggggggggggggggb",
    "bgkkkkkkkkkkkkkkkkkkkkkkkkkkkkgb", "bgkkkkkkkkkkkkkkkkkkkkkkkkkkkkgb",
    "bgkkkkkkkkkkkkkkkkkkkkkkkkkkkkgb", "bgkkkkkkkkkkkkkkkkkkkkkkkkkkkkgb",
    "bgkkkkkkkkkkkkkkkkkkkkkkkkkkkkgb", "bgkkkkkkkkkkkkkkwwwwkkkkkkkkkkgb",
    "bgkkkkkkkkkkkkkkwwwwwkkkkkkkkkgb", "bgkkkkkkkkkkkkkkwwwwwwkkkkkkkkgb",
    "bgkkkkkkkkkkkkkkwwwwwwwkkkkkkkgb", "bgkkkkkkkkkkkkkkwwwwwwwwkkkkkkgb",
    "bgkkkkkkkkkkkkkkwwwwwwwkkkkkkkgb", "bgkkkkkkkkkkkkkkwwwwwwkkkkkkkkgb",
    "bgkkkkkkkkkkkkkkwwwwwkkkkkkkkkgb", "bgkkkkkkkkkkkkkkwwwwkkkkkkkkkkgb",
    "bgkkkkkkkkkkkkkkwwwkkkkkkkkkkkgb", "bgkkkkkkkkkkkkkkwwkkkkkkkkkkkkgb",
    "bgkkkkkkkkkkkkkkwwkkkkkkkkkkkkgb", "bgkkkkkkkkkkkkkkwwkkkkkkkkkkkkgb",
    "bgkkkkkkkkwwwwwkwwkkkkkkkkkkkkgb", "bgkkkkkkwwwwwwwwwwkkkkkkkkkkkkgb",
    "bgkkkkkkwwwwwwwwwwkkkkkkkkkkkkgb", "bgkkkkkwwwwwwwwwwwkkkkkkkkkkkkgb",
    "bgkkkkkkwwwwwwwwwkkkkkkkkkkkkkgb", "bgkkkkkkwwwwwwwwwkkkkkkkkkkkkkgb",
    "bgkkkkkkkkwwwwwkkkkkkkkkkkkkkkgb", "bgkkkkkkkkkkkkkkkkkkkkkkkkkkkkgb",
    "bgkkkkkkkkkkkkkkkkkkkkkkkkkkkkgb", "bgkkkkkkkkkkkkkkkkkkkkkkkkkkkkgb",
    "bggggggggggggggggggggggggggggggb", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
};
} // namespace

// The rows go in as a bare pointer, so 32 by 32 must be kept in step with the drawing by hand. A
// row starting "bgk" gives 2040C0, 102060, 000000: the inner frame has half the outer one's value
// in each component.
const IconResource SaverIcon = {ID_APP, 32, 32, SaverIconRows,
                                "k=000000;w=FFFFFF;b=2040C0;g=102060;"};
