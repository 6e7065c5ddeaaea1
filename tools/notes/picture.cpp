/*
 * Sizes, line breaks and colour mixing for pictures laid out without asking a font. TextWidthBound
 * reserves two thirds of the em for each byte of text; WrapText and FitText budget by the same
 * share, rounded down to whole pixels. Colour factors are clamped, so callers may pass values that
 * overshoot.
 */
#include "picture.h"

#include <algorithm>
#include <cmath>

namespace notes {

int Screen::Px(double pixelsAt96) const {
    // Never below 1, so a thin line survives a small scale: 0.4 pixels still gives 1.
    return std::max(1, static_cast<int>(std::lround(pixelsAt96 * scale)));
}

int TextWidthBound(const std::string& text, int pixels) {
    // Bold sans-serif letters average well under two thirds of the em; capitals and wide ones
    // (M, W) are about that, so two thirds bounds a line of them.
    return static_cast<int>(text.size()) * pixels * 2 / 3;
}

std::vector<std::string> WrapText(const std::string& text, int pixels, int width) {
    std::vector<std::string> lines;
    const std::size_t perLine = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::max(1, width) / std::max(1, pixels * 2 / 3)));
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        std::string word =
            text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        // A word longer than a line is cut into full pieces; its remainder, at least one
        // character, joins the words that follow.
        while (word.size() > perLine) {
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.push_back(word.substr(0, perLine));
            word.erase(0, perLine);
        }
        // Spaces in a row give empty words, which are dropped.
        if (word.empty()) {
            continue;
        }
        if (!line.empty() && line.size() + 1 + word.size() > perLine) {
            lines.push_back(line);
            line.clear();
        }
        line += line.empty() ? word : " " + word;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::string FitText(const std::string& text, int pixels, int width) {
    if (TextWidthBound(text, pixels) <= width) {
        return text;
    }
    const int each = std::max(1, pixels * 2 / 3);
    // At 12 pixels each character counts 8, so a width of 80 has room for 10 - 3 = 7.
    const int room = width / each - 3; // the characters left beside the three dots
    return room <= 0 ? std::string() : text.substr(0, static_cast<std::size_t>(room)) + "...";
}

Rgb Scaled(Rgb c, double f) {
    f = std::clamp(f, 0.0, 1.0);
    return {static_cast<uint8_t>(c.red * f), static_cast<uint8_t>(c.green * f),
            static_cast<uint8_t>(c.blue * f)};
}

Rgb Whitened(Rgb c, double part) {
    part = std::clamp(part, 0.0, 1.0);
    auto towards = [&](uint8_t v) { return static_cast<uint8_t>(v + (255 - v) * part); };
    return {towards(c.red), towards(c.green), towards(c.blue)};
}

} // namespace notes
