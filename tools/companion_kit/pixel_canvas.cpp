/*
 * Draws rectangles and smooth-edged text into a canvas of plain pixels and records, for each
 * buffer, what was drawn there. Painter::Begin selects the records of this buffer and the one
 * before it and blacks out the old drawing; Fill and Text then clip, draw and add their
 * rectangles, and Changed joins both records. Text gets its glyphs from PixelFont, which renders
 * each code point once and keeps laid-out runs that point into its glyph store. Begin has to open
 * each frame, since the other calls work through the canvas and record it sets.
 */
#include "pixel_canvas.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cwchar>

namespace companion {

namespace {

// The file fontconfig finds for the pattern, or empty.
std::string FontFile(const char* pattern) {
    std::string file;
    if (FcInit() == FcFalse) {
        return file;
    }
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (wanted == nullptr) {
        return file;
    }
    // Both substitutions have to be made before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    if (FcPattern* found = FcFontMatch(nullptr, wanted, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
            // The path belongs to the found pattern, so it is copied before that is destroyed.
            file = reinterpret_cast<const char*>(path);
        }
        FcPatternDestroy(found);
    }
    FcPatternDestroy(wanted);
    return file;
}

// Fills a rectangle of the canvas, already cut to it. The beat lines and guides are a pixel wide
// and a screen tall, the lanes wide and short: a narrow box is filled pixel by pixel, a wide one a
// row at a time through the C library's word fill, which moves many pixels at a stroke.
void FillRect(const picture_feed::Canvas& canvas, const Rect& rect, uint32_t rgb) {
    constexpr int Narrow = 16; // pixels: below this a call per row costs more than it saves
    // The stride counts pixels, not bytes: with a stride of 1920, x 5 on row 2 is pixel 3845.
    uint32_t* row = canvas.pixels + static_cast<std::size_t>(rect.y) * canvas.stride + rect.x;
    for (int y = 0; y < rect.h; ++y, row += canvas.stride) {
        if (rect.w < Narrow) {
            for (int x = 0; x < rect.w; ++x) {
                row[x] = rgb;
            }
        } else {
            // The word fill writes wchar_t units, so the build stops where these are not as wide
            // as a pixel.
            static_assert(sizeof(wchar_t) == sizeof(uint32_t));
            std::wmemset(reinterpret_cast<wchar_t*>(row), static_cast<wchar_t>(rgb),
                         static_cast<std::size_t>(rect.w));
        }
    }
}

} // namespace

std::unique_ptr<PixelFont> PixelFont::Load(int pixelSize) {
    const std::string file = FontFile("sans-serif:bold");
    if (file.empty()) {
        return nullptr;
    }
    std::unique_ptr<PixelFont> font(new PixelFont);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return nullptr;
    }
    font->library_ = library;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        return nullptr; // the destructor lets go of the library
    }
    font->face_ = face;
    // FreeType gives these in 64ths of a pixel, the descender negative below the base line: 1216
    // becomes an ascent of 19, and -320 a descent of 5.
    font->ascent_ = static_cast<int>(face->size->metrics.ascender >> 6);
    font->descent_ = static_cast<int>(-face->size->metrics.descender >> 6);
    return font;
}

// The face goes first, because closing the library would free the faces opened from it.
PixelFont::~PixelFont() {
    if (face_ != nullptr) {
        FT_Done_Face(static_cast<FT_Face>(face_));
    }
    if (library_ != nullptr) {
        FT_Done_FreeType(static_cast<FT_Library>(library_));
    }
}

const PixelFont::Glyph& PixelFont::GlyphOf(char32_t code) {
    auto found = glyphs_.find(code);
    if (found != glyphs_.end()) {
        return found->second;
    }
    // A character that fails to load is stored as this empty glyph, with no advance, so it takes
    // no room and is not tried again.
    Glyph glyph;
    auto face = static_cast<FT_Face>(face_);
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.advance = static_cast<int>(slot->advance.x >> 6);
        // In another pixel mode width and rows stay 0: Text draws nothing for the glyph, but the
        // pen still advances.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            glyph.width = static_cast<int>(bitmap.width);
            glyph.rows = static_cast<int>(bitmap.rows);
            glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
            for (int row = 0; row < glyph.rows; ++row) {
                // FreeType's rows lie pitch bytes apart, while coverage is packed at the glyph's
                // width.
                std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch,
                            glyph.width, glyph.coverage.begin() + row * glyph.width);
            }
        }
    }
    // An unordered_map keeps its elements in place when it grows, which the pointers in Placed
    // rely on.
    return glyphs_.emplace(code, std::move(glyph)).first->second;
}

const std::vector<PixelFont::Placed>& PixelFont::Run(const std::string& utf8) {
    auto found = runs_.find(utf8);
    if (found != runs_.end()) {
        return found->second;
    }
    constexpr std::size_t KeptRuns = 256; // song titles come and go; the labels stay
    // All runs are dropped at once, so a reference that Run returned is good only until it is
    // called with a text not yet kept.
    if (runs_.size() >= KeptRuns) {
        runs_.clear();
    }
    std::vector<Placed> run;
    int x = 0;
    for (char32_t code : DecodeUtf8(utf8)) {
        const Glyph& glyph = GlyphOf(code);
        run.push_back({&glyph, x});
        x += glyph.advance;
    }
    run.push_back({nullptr, x}); // where the pen ends: the run's width
    return runs_.emplace(utf8, std::move(run)).first->second;
}

// A run ends with the pen's last position even for an empty text, so back() is valid there and
// gives 0.
int PixelFont::Width(const std::string& utf8) {
    return Run(utf8).back().x;
}

// The lead byte tells the length, and each following byte adds six bits: C3 A9 starts with 3 and
// becomes 3 << 6 | 0x29, which is E9. A sequence that is cut short or broken yields its lead byte
// alone and moves on by one, so the loop always advances.
std::u32string DecodeUtf8(const std::string& text) {
    std::u32string codes;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80         ? 1
                           : (lead >> 5) == 6  ? 2
                           : (lead >> 4) == 14 ? 3
                           : (lead >> 3) == 30 ? 4
                                               : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        // The length is tested against the text's end before any following byte is read.
        bool whole = length > 0 && i + length <= text.size();
        for (int k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        codes.push_back(whole ? code : lead);
        i += whole ? static_cast<std::size_t>(length) : 1;
    }
    return codes;
}

void Painter::Begin(const picture_feed::Canvas& canvas, uint32_t buffer, uint32_t serial) {
    canvas_ = canvas;
    now_ = &drawn_[buffer % picture_feed::FrameCount];
    // Adding FrameCount - 1 steps back one buffer without going below zero in unsigned arithmetic:
    // with a FrameCount of 3, buffer 0 follows buffer 2.
    before_ = &drawn_[(buffer + picture_feed::FrameCount - 1) % picture_feed::FrameCount];
    // Settled before now_->serial is overwritten below. Both buffers must belong to this layout,
    // or their records cannot be compared.
    wholeChanged_ = now_->serial != serial || before_->serial != serial;
    if (now_->serial != serial) {
        for (uint32_t y = 0; y < canvas_.height; ++y) {
            std::fill_n(canvas_.pixels + std::size_t{y} * canvas_.stride, canvas_.width, 0u);
        }
    } else {
        // These rectangles were clipped when recorded, under this same layout, so they are filled
        // without another clip.
        for (const Rect& rect : now_->rects) {
            FillRect(canvas_, rect, 0);
        }
    }
    now_->serial = serial;
    now_->rects.clear();
}

bool Painter::Changed(std::vector<Rect>* rects) const {
    if (wholeChanged_) {
        return false;
    }
    // The earlier frame's rectangles count too, since what stood there may now be black. Call this
    // after the frame's drawing, as now_ lists only what has been drawn so far. Overlapping
    // rectangles are not merged.
    rects->assign(before_->rects.begin(), before_->rects.end());
    rects->insert(rects->end(), now_->rects.begin(), now_->rects.end());
    return true;
}

bool Painter::Clip(Rect& rect) const {
    // The far edges are taken before x and y are raised to 0, so the part cut off is not added
    // back: x -10 with w 30 gives right 20, then x 0 and w 20.
    const int right = std::min<int>(rect.x + rect.w, static_cast<int>(canvas_.width));
    const int bottom = std::min<int>(rect.y + rect.h, static_cast<int>(canvas_.height));
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    rect.w = right - rect.x;
    rect.h = bottom - rect.y;
    return rect.w > 0 && rect.h > 0;
}

// A rectangle wholly outside the canvas leaves no record, as there is nothing to black out later.
void Painter::Fill(Rect rect, uint32_t rgb) {
    if (!Clip(rect)) {
        return;
    }
    FillRect(canvas_, rect, rgb);
    now_->rects.push_back(rect);
}

void Painter::Text(PixelFont& font, int x, int y, const std::string& utf8, uint32_t rgb) {
    // What the glyphs cover, to be blacked out again: their bitmaps may reach past the advance.
    int left = x, top = y, right = x, bottom = y;
    const unsigned red = rgb >> 16 & 0xFF, green = rgb >> 8 & 0xFF, blue = rgb & 0xFF;
    const int width = static_cast<int>(canvas_.width), height = static_cast<int>(canvas_.height);
    for (const PixelFont::Placed& placed : font.Run(utf8)) {
        const PixelFont::Glyph* glyph = placed.glyph;
        if (glyph == nullptr || glyph->width == 0 || glyph->rows == 0) {
            continue;
        }
        // A glyph's top is measured upwards from the base line, so it is subtracted: y 100 and top
        // 14 put the first row at 86.
        const int gx = x + placed.x + glyph->left, gy = y - glyph->top;
        left = std::min(left, gx);
        right = std::max(right, gx + glyph->width);
        top = std::min(top, gy);
        bottom = std::max(bottom, gy + glyph->rows);
        // Rows and columns are limited before the loops, so no pixel off the canvas is touched: a
        // glyph 10 wide at gx -3 is drawn from column 3 to 9.
        const int firstRow = std::max(0, -gy), lastRow = std::min(glyph->rows, height - gy);
        const int firstColumn = std::max(0, -gx), lastColumn = std::min(glyph->width, width - gx);
        for (int row = firstRow; row < lastRow; ++row) {
            uint32_t* line =
                canvas_.pixels + static_cast<std::size_t>(gy + row) * canvas_.stride + gx;
            const uint8_t* coverage =
                glyph->coverage.data() + static_cast<std::size_t>(row) * glyph->width;
            for (int column = firstColumn; column < lastColumn; ++column) {
                const unsigned a = coverage[column];
                if (a == 0) {
                    continue;
                }
                // Over what is there (black, or a note's box), in proportion to the coverage.
                const uint32_t under = line[column];
                const auto mix = [a](unsigned over, unsigned back) {
                    // Full coverage of 255 gives the text's colour exactly; 128 mixes 255 over 0
                    // to 128.
                    return (over * a + back * (255 - a)) / 255;
                };
                line[column] = Rgb(mix(red, under >> 16 & 0xFF), mix(green, under >> 8 & 0xFF),
                                   mix(blue, under & 0xFF));
            }
        }
    }
    // The box is recorded once for the whole text. An empty text leaves it without size, so Clip
    // turns it down.
    Rect box{left, top, right - left, bottom - top};
    if (Clip(box)) {
        now_->rects.push_back(box);
    }
}

} // namespace companion
