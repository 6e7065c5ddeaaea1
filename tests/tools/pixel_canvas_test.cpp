// Drawing a companion's picture into a feed's buffers: what a painter blacks out again when it
// comes back to a buffer, that nothing is drawn past the canvas, and the text it reads.
#include "pixel_canvas.h"

#include <gtest/gtest.h>

#include <vector>

// What LeakSanitizer reports at exit from fontconfig, not from our code: it keeps the patterns a
// font was found by until the process ends (as tests/gui/lsan.supp says for the programs).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

using companion::Painter;

struct Buffer {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(12 * 8, 0x00ABCDEF); // not yet drawn
    picture_feed::Canvas Canvas() { return {pixels.data(), 10, 8, 12}; }      // two pixels of slack
    uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * 12 + x]; }
    int Lit() const {
        int lit = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                lit += At(x, y) != 0;
            }
        }
        return lit;
    }
};

TEST(Painter, ABufferComesBackWithOnlyWhatIsDrawnInThisFrame) {
    Buffer buffers[picture_feed::FrameCount];
    Painter painter;
    // A buffer never drawn in, or drawn for another layout, is blacked out whole, and its slack
    // beyond the canvas's width is left alone.
    painter.Begin(buffers[0].Canvas(), 0, 1);
    EXPECT_EQ(buffers[0].Lit(), 0);
    EXPECT_EQ(buffers[0].At(10, 3), 0x00ABCDEFu);
    painter.Fill({1, 1, 2, 2}, 0xFF0000);
    painter.Fill({8, 6, 5, 5}, 0x00FF00); // cut at the canvas's edge
    EXPECT_EQ(buffers[0].Lit(), 4 + 4);
    EXPECT_EQ(buffers[0].At(10, 7), 0x00ABCDEFu);
    for (uint32_t b = 1; b < picture_feed::FrameCount; ++b) {
        painter.Begin(buffers[b].Canvas(), b, 1);
        painter.Fill({0, 0, 1, 1}, 0xFFFFFF);
    }
    // Back in buffer 0: the old rectangles are gone, the new one alone is there.
    painter.Begin(buffers[0].Canvas(), 0, 1);
    painter.Fill({5, 5, 1, 1}, 0x0000FF);
    EXPECT_EQ(buffers[0].Lit(), 1);
    EXPECT_EQ(buffers[0].At(5, 5), 0x0000FFu);
    // Under a new layout everything is blacked out, whatever was drawn.
    buffers[1].pixels[12 * 4 + 4] = 0x123456; // not drawn by this painter
    painter.Begin(buffers[1].Canvas(), 1, 2);
    EXPECT_EQ(buffers[1].Lit(), 0);
    painter.Fill({-3, -3, 2, 2}, 0xFFFFFF); // wholly outside
    EXPECT_EQ(buffers[1].Lit(), 0);
}

TEST(Painter, TextIsDrawnAndBlackedOutAgainWithAllItsGlyphsCover) {
    std::unique_ptr<companion::PixelFont> font = companion::PixelFont::Load(16);
    if (font == nullptr) {
        GTEST_SKIP() << "no sans-serif font is installed";
    }
    std::vector<uint32_t> pixels(200 * 40, 0);
    picture_feed::Canvas canvas{pixels.data(), 200, 40, 200};
    Painter painter;
    painter.Begin(canvas, 0, 1);
    painter.Text(*font, 4, 24, "Ensemble \xC3\xA9j", 0xFFFFFF);
    int lit = 0;
    for (uint32_t p : pixels) {
        lit += p != 0;
    }
    EXPECT_GT(lit, 100);
    EXPECT_GT(font->Width("Ensemble"), font->Width("Ens"));
    for (uint32_t b = 1; b < picture_feed::FrameCount; ++b) {
        painter.Begin(canvas, b, 1); // the same pixels stand in for the other buffers
    }
    painter.Begin(canvas, 0, 1);
    for (uint32_t p : pixels) {
        ASSERT_EQ(p, 0u);
    }
}

TEST(DecodeUtf8, WholeSequencesAreCodePointsAndAStrayByteStandsForItself) {
    struct Row {
        const char* text;
        std::u32string codes;
    };
    const Row rows[] = {
        {"Aa", U"Aa"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x8E\xB5", U"\U0001F3B5"},
        {"\xE9t\xE9", U"\u00E9t\u00E9"}, // Latin-1, as an old song title may be
        {"\xE2\x82", U"\u00E2\u0082"},   // cut short
        {"\xC3(", U"\u00C3("},           // no continuation
    };
    for (const Row& row : rows) {
        EXPECT_EQ(companion::DecodeUtf8(row.text), row.codes) << row.text;
    }
}

} // namespace
