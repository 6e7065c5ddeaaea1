// A picture as Kadenzo Notes draws it: filled boxes, then words over them, in pixels of one
// screen (a monitor's area). Made by pure arithmetic (roll_picture.h) and drawn by a thin layer
// for each output (x11_painter.h), so every output shows the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace notes {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
};

struct Box {
    int x, y, w, h;
    Rgb colour;
};

enum class Align : uint8_t { Left, Centre, Right };

struct Label {
    int x, y; // the base line's left end, middle or right end, as `align` says
    std::string text;
    Rgb colour;
    int pixels; // the font's size: the height of its em
    Align align = Align::Centre;
    bool backed = false; // on a black plate just larger than the words, over what lies below
};

struct Picture {
    std::vector<Box> boxes;
    std::vector<Label> labels;
};

// The screen drawn on: its size in pixels and how many of them make one pixel of a 96-dpi
// screen (2 at 192 dpi), by which every size in the picture grows.
struct Screen {
    int width = 0, height = 0;
    double scale = 1.0;
    int Px(double pixelsAt96) const;
};

// As wide as `text` is at most in the bold sans-serif face the outputs draw with, at `pixels`
// (generous rather than exact: it makes room, it does not place).
int TextWidthBound(const std::string& text, int pixels);

// `text` broken at spaces into lines no wider than `width` at `pixels`; a word wider than that
// alone is broken where it must be.
std::vector<std::string> WrapText(const std::string& text, int pixels, int width);

// `text` as it stands when it fits `width` at `pixels`, else cut short with "..." so that it does.
std::string FitText(const std::string& text, int pixels, int width);

Rgb Scaled(Rgb colour, double factor);
// `colour` taken `part` (0 to 1) of the way to white.
Rgb Whitened(Rgb colour, double part);

} // namespace notes
