/*
 * Paints one Picture at a time: a black ground, then the boxes in their order, then the words on
 * top. Boxes gather in run_ until the colour changes and leave as one request, while labels go
 * through an XftDraw made at the first label and pointed at a new drawable when that changes.
 * Fonts are opened on first use and kept by pixel size until the painter goes. Pixel turns colours
 * into the visual's own values for the core X calls; the words take theirs from Xft.
 */
#include "x11_painter.h"

#include "screen_scale.h"
#include "user/x11_pixel.h"

#include <algorithm>

namespace notes {

namespace {

// A bold sans-serif face, as fontconfig finds one; DejaVu Sans comes with every desktop.
constexpr const char* FaceName = "DejaVu Sans:bold";

} // namespace

XPainter::XPainter(Display* display, Visual* visual, Colormap colormap)
    : display_(display), visual_(visual), colormap_(colormap) {}

// The display must still be open here, since both the XftDraw and the fonts are given back through
// it.
XPainter::~XPainter() {
    if (draw_ != nullptr) {
        XftDrawDestroy(draw_);
    }
    for (auto& [pixels, font] : fonts_) {
        if (font != nullptr) {
            XftFontClose(display_, font);
        }
    }
}

double XPainter::Scale() const {
    const char* resources = XResourceManagerString(display_);
    return ScaleFromResources(resources != nullptr ? resources : "");
}

// Returns a font the painter owns, or null when neither way of opening one works; callers must not
// close it.
XftFont* XPainter::Font(int pixels) {
    const auto found = fonts_.find(pixels);
    if (found != fonts_.end()) {
        return found->second;
    }
    // The size is asked for in pixels, not points, so the font's dpi does not enlarge it a second
    // time.
    XftFont* font =
        XftFontOpen(display_, DefaultScreen(display_), XFT_FAMILY, XftTypeString, "DejaVu Sans",
                    XFT_WEIGHT, XftTypeInteger, XFT_WEIGHT_BOLD, XFT_PIXEL_SIZE, XftTypeDouble,
                    static_cast<double>(pixels), nullptr);
    if (font == nullptr) {
        font = XftFontOpenName(display_, DefaultScreen(display_), FaceName);
    }
    // A null is stored too, so a size that failed is not looked up again at every frame.
    fonts_[pixels] = font;
    return font;
}

unsigned long XPainter::Pixel(Rgb c) const {
    // Without a TrueColor visual there are two colours: pure black stays black and anything else,
    // even {1, 0, 0}, turns white.
    if (!win16::IsTrueColor(visual_)) {
        return c.red + c.green + c.blue == 0 ? BlackPixel(display_, DefaultScreen(display_))
                                             : WhitePixel(display_, DefaultScreen(display_));
    }
    return win16::TrueColorPixel(*visual_, c.red, c.green, c.blue);
}

void XPainter::Draw(Drawable drawable, GC gc, const Picture& picture, int width, int height) {
    XSetForeground(display_, gc, Pixel({0, 0, 0}));
    XFillRectangle(display_, drawable, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    // Neighbouring boxes of one colour (a lane's keys, the beat lines) go in one request.
    auto flush = [&](Rgb colour) {
        if (!run_.empty()) {
            XSetForeground(display_, gc, Pixel(colour));
            XFillRectangles(display_, drawable, gc, run_.data(), static_cast<int>(run_.size()));
            run_.clear();
        }
    };
    Rgb current{};
    for (const Box& box : picture.boxes) {
        if (box.w <= 0 || box.h <= 0) {
            continue;
        }
        // The waiting run must go out in its old colour before current changes. Sending runs in
        // picture order also keeps later boxes over earlier ones.
        if (!run_.empty() && (box.colour.red != current.red || box.colour.green != current.green ||
                              box.colour.blue != current.blue)) {
            flush(current);
        }
        current = box.colour;
        // XRectangle holds 16-bit fields, so values are limited before the cast; an x of 40000
        // would otherwise wrap to -25536 and land on the wrong side.
        run_.push_back({static_cast<short>(std::clamp(box.x, -32000, 32000)),
                        static_cast<short>(std::clamp(box.y, -32000, 32000)),
                        static_cast<unsigned short>(std::min(box.w, 65535)),
                        static_cast<unsigned short>(std::min(box.h, 65535))});
    }
    // The last run has no colour change after it to send it.
    flush(current);
    if (picture.labels.empty()) {
        return;
    }
    // An XftDraw is bound to one drawable, so a new target is swapped in rather than a second
    // XftDraw made.
    if (draw_ == nullptr) {
        draw_ = XftDrawCreate(display_, drawable, visual_, colormap_);
        drawable_ = drawable;
    } else if (drawable_ != drawable) {
        XftDrawChange(draw_, drawable);
        drawable_ = drawable;
    }
    if (draw_ == nullptr) {
        return;
    }
    for (const Label& label : picture.labels) {
        XftFont* font = Font(label.pixels);
        if (font == nullptr || label.text.empty()) {
            continue;
        }
        const auto* text = reinterpret_cast<const FcChar8*>(label.text.data());
        const int length = static_cast<int>(label.text.size());
        XGlyphInfo extents{};
        XftTextExtentsUtf8(display_, font, text, length, &extents);
        int x = label.x;
        // label.x is the left edge, middle or right edge of the words by their alignment. With an
        // advance of 80 and x at 200, centred words start at 160 and right-aligned ones at 120.
        if (label.align == Align::Centre) {
            x -= extents.xOff / 2;
        } else if (label.align == Align::Right) {
            x -= extents.xOff;
        }
        // The backing is painted before the words, which sit on the baseline label.y. For 14
        // pixels the margin is 4 at each side and 2 above and below.
        if (label.backed) {
            const int margin = std::max(2, label.pixels / 3);
            XSetForeground(display_, gc, Pixel({0, 0, 0}));
            XFillRectangle(display_, drawable, gc, x - margin, label.y - font->ascent - margin / 2,
                           static_cast<unsigned>(extents.xOff + 2 * margin),
                           static_cast<unsigned>(font->ascent + font->descent + margin));
        }
        // XRender channels have 16 bits: times 257, 255 becomes 65535 and 0 stays 0.
        XRenderColor colour{static_cast<unsigned short>(label.colour.red * 257),
                            static_cast<unsigned short>(label.colour.green * 257),
                            static_cast<unsigned short>(label.colour.blue * 257), 0xFFFF};
        XftColor xft{};
        if (XftColorAllocValue(display_, visual_, colormap_, &colour, &xft)) {
            XftDrawStringUtf8(draw_, &xft, font, x, label.y, text, length);
            XftColorFree(display_, visual_, colormap_, &xft);
        }
    }
}

} // namespace notes
