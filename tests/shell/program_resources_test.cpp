// The program's resources as the layer hands them out: the saver's name, the icon, and a text
// for every error code, loaded with LoadString into buffers that fit or do not.
#include "common/error_codes.h"
#include "scrnsave/scrnsave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Registers the resources before each test, so that no test relies on another having done it.
class ProgramResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override { win16::RegisterModuleResources(ProgramResources); }
};

// The name has 20 characters and the size includes the NUL: 21 holds it whole, 20 leaves room for
// 19, and 1 holds only the NUL. The returned count leaves the NUL out.
TEST_F(ProgramResourcesTest, LoadStringCutsToTheBufferLessOne) {
    const std::string name = "Kadenzo Screen Saver";
    struct Row {
        int size;
        int count;
    } rows[] = {{40, 20}, {21, 20}, {20, 19}, {2, 1}, {1, 0}};
    for (const Row& row : rows) {
        char buffer[48];
        // The filler makes stray writes visible. With size 20 the NUL sits at index 19, so index
        // 20 must still hold '#'; with size 40 it also shows that the unused rest is not padded.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(LoadString(hMainInstance, idsAppName, buffer, row.size), row.count)
            << "size " << row.size;
        EXPECT_EQ(std::string(buffer), name.substr(0, row.count)) << "size " << row.size;
        EXPECT_EQ(buffer[row.count + 1], '#') << "nothing written past the NUL";
    }
    char buffer[8] = "#######";
    EXPECT_EQ(LoadString(hMainInstance, 4242, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "") << "a missing string empties the buffer";
    // With size 0 there is no room even for a NUL, so only the returned count is checked.
    EXPECT_EQ(LoadString(hMainInstance, idsAppName, buffer, 0), 0);
}

TEST_F(ProgramResourcesTest, EveryErrorCodeHasItsText) {
    // Each code's own text, word for word: a table shifted by one, or two texts swapped, shows.
    struct Row {
        ErrorCode code;
        const char* text;
    };
    const Row rows[] = {
        {ErrorInvalidFileName, "Kadenzo Error - Invalid File Name."},
        {ErrorNoIniFile, "Kadenzo Error - Can't find INI file."},
        {ErrorCantOpenSong, "Kadenzo Error - Can't open song file."},
        {ErrorInvalidSongFile, "Kadenzo Error - Invalid Song File."},
        {ErrorDriverInUse, "Kadenzo Error - Another device using MIDI driver."},
        {ErrorReadingFile, "Kadenzo Error - Error reading file."},
        {ErrorAllocatingMemory, "Kadenzo Error - Error Allocating Memory."},
        {ErrorLockingMemory, "Kadenzo Error - Error Locking Memory."},
        {ErrorReallocatingMemory, "Kadenzo Error - Error Reallocating Memory."},
        {ErrorNoDriverLibrary, "Kadenzo Error - Can't Find Midi DLL."},
        {ErrorNoMidiDevice, "Kadenzo Error - No available MIDI device."},
    };
    for (const Row& row : rows) {
        // The expected id is worked out here rather than taken from ErrorTextId: the first code is
        // its own id, and the others lie one above theirs. LoadString then uses this id, so a
        // wrong mapping and a wrong text fail separately.
        UINT id = row.code == ErrorInvalidFileName ? row.code : row.code - 1;
        EXPECT_EQ(ErrorTextId(row.code), id) << row.code;
        // Larger than the longest text, so a returned length equal to strlen means that nothing
        // was cut.
        char text[144];
        EXPECT_EQ(LoadString(hMainInstance, id, text, sizeof text),
                  static_cast<int>(std::strlen(row.text)))
            << row.code;
        EXPECT_STREQ(text, row.text) << row.code;
    }
    char text[144];
    EXPECT_EQ(LoadString(hMainInstance, 1502, text, sizeof text), 0)
        << "nothing between 1501 and 1503";
    const IconResource* icon = win16::FindIcon(ID_APP);
    // Fatal on failure, because the loop below dereferences the icon.
    ASSERT_NE(icon, nullptr);
    for (int y = 0; y < icon->height; ++y) {
        // Each row must be exactly as long as the declared width, or walking the picture by width
        // and height would run past a row's end or miss part of it.
        EXPECT_EQ(std::strlen(icon->rows[y]), static_cast<std::size_t>(icon->width)) << y;
    }
    EXPECT_STREQ(ProgramResources.moduleDescription, "SCRNSAVE : Kadenzo Screen Saver");
}

} // namespace
