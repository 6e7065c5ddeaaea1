// A path wider than its static keeps its drive and its end, the middle given as "...".
#include "user/backends/path_ellipsis.h"

#include <gtest/gtest.h>

namespace {

TEST(FitPath, KeepsTheDriveAndAsManyLastNamesAsFit) {
    // Every character 1 pixel wide: the width is the number of characters shown.
    const auto measure = [](const std::string& text) { return static_cast<int>(text.size()); };
    const std::string path = "Z:\\HOME\\YOU\\MUSIC\\GAME MUSIC\\OPENING.MID"; // 40 characters
    struct Row {
        int width;
        const char* shown;
    };
    const Row rows[] = {
        {40, "Z:\\HOME\\YOU\\MUSIC\\GAME MUSIC\\OPENING.MID"}, // fits exactly
        {39, "Z:\\...\\YOU\\MUSIC\\GAME MUSIC\\OPENING.MID"},
        {30, "Z:\\...\\GAME MUSIC\\OPENING.MID"},
        {28, "Z:\\...\\OPENING.MID"},
        {18, "Z:\\...\\OPENING.MID"}, // the file name beside the drive, exactly
        {17, "...\\OPENING.MID"},
        {8, "...G.MID"}, // the end of the name itself
        {4, "...D"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(win16::fltk_view::FitPath(path, row.width, measure), row.shown) << row.width;
    }
    EXPECT_EQ(win16::fltk_view::FitPath("Screen to Use:", 3, measure), "Screen to Use:")
        << "a text that is no path stays as it is";
}

} // namespace
