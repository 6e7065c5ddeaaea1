// Drawing a companion's picture into plain pixels (a picture feed's frame buffer): filled
// rectangles and text, nothing more, which is all our companions draw. Each buffer of the feed
// still holds the frame drawn in it a few frames ago; a Painter remembers what it drew in each
// and blacks out only that before it draws again, so a frame costs what it draws, not the
// screen's size.
#pragma once

#include "k3/picture_feed.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace companion {

struct Rect {
    int x, y, w, h;
};

// Text in one typeface at one pixel size, drawn with FreeType from the font that fontconfig
// names for "sans-serif:bold" (the picture on X uses FLTK's or X's Helvetica Bold).
class PixelFont {
  public:
    // nullptr when no such font can be found or read; text is then left out of the picture.
    static std::unique_ptr<PixelFont> Load(int pixelSize);
    ~PixelFont();
    PixelFont(const PixelFont&) = delete;
    PixelFont& operator=(const PixelFont&) = delete;

    int Width(const std::string& utf8);
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }

    struct Glyph {
        int left = 0, top = 0, width = 0, rows = 0, advance = 0;
        std::vector<uint8_t> coverage; // width x rows, 0 to 255
    };
    const Glyph& GlyphOf(char32_t code);
    // The glyphs of a text, each with its pen position from the start: kept for the texts seen
    // lately, since a companion draws the same few labels at every frame.
    struct Placed {
        const Glyph* glyph;
        int x;
    };
    const std::vector<Placed>& Run(const std::string& utf8);

  private:
    PixelFont() = default;
    void* library_ = nullptr; // FT_Library
    void* face_ = nullptr;    // FT_Face
    int ascent_ = 0, descent_ = 0;
    std::unordered_map<char32_t, Glyph> glyphs_; // never erased, so a Glyph* stays good
    std::unordered_map<std::string, std::vector<Placed>> runs_;
};

// Code points of UTF-8 text; a byte that starts no sequence stands for itself.
std::u32string DecodeUtf8(const std::string& text);

class Painter {
  public:
    // Starts a frame in `canvas`, drawn in buffer `buffer` for layout `serial`: blacks out what
    // this painter drew in that buffer before, or the whole canvas when it drew there for
    // another layout (or never).
    void Begin(const picture_feed::Canvas& canvas, uint32_t buffer, uint32_t serial);
    // A rectangle in 0x00RRGGBB, cut to the canvas.
    void Fill(Rect rect, uint32_t rgb);
    // What of this frame may differ from the frame before (drawn in the buffer before this one):
    // what either drew. False when all of it may, as after a new layout.
    bool Changed(std::vector<Rect>* rects) const;
    // Text whose base line starts at x, y.
    void Text(PixelFont& font, int x, int y, const std::string& utf8, uint32_t rgb);

    static uint32_t Rgb(unsigned red, unsigned green, unsigned blue) {
        return (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    }

  private:
    bool Clip(Rect& rect) const;
    picture_feed::Canvas canvas_;
    struct Drawn {
        uint32_t serial = 0;
        std::vector<Rect> rects;
    };
    Drawn drawn_[picture_feed::FrameCount];
    Drawn* now_ = nullptr;
    const Drawn* before_ = nullptr; // the frame before's, in the buffer before this one
    bool wholeChanged_ = true;
};

} // namespace companion
