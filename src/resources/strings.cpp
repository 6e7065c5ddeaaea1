// The program's string table: its name, and the texts of the error codes. An error code's text
// is string code - 1, except 1503, whose text is string 1503 itself.
#include "resources/strings.h"

#include <iterator>

#include "scrnsave/scrnsave.h"

const StringResource ProgramStrings[] = {
    {idsAppName, "Kadenzo Screen Saver"},
    {1501, "Kadenzo Error - Undefined Error."},
    {1503, "Kadenzo Error - Invalid File Name."},
    {1504, "Kadenzo Error - Can't find INI file."},
    {1505, "Kadenzo Error - Can't open song file."},
    {1506, "Kadenzo Error - Invalid Song File."},
    {1507, "Kadenzo Error - Another device using MIDI driver."},
    {1508, "Kadenzo Error - Error reading file."},
    {1509, "Kadenzo Error - Error Allocating Memory."},
    {1510, "Kadenzo Error - Error Locking Memory."},
    {1511, "Kadenzo Error - Error Reallocating Memory."},
    {1512, "Kadenzo Error - Can't Find Midi DLL."},
    {1513, "Kadenzo Error - No available MIDI device."},
    {1514, "Kadenzo Error - Problem with MIDI device."},
};
const std::size_t ProgramStringCount = std::size(ProgramStrings);
