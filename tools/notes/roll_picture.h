// The picture of "Kadenzo Notes": a piano roll whose right edge is the present. A note appears
// there the moment it is heard and grows while it sounds, then drifts left; each sounding channel
// has a lane of its own, its notes placed by pitch, lit by velocity and coloured by the General
// MIDI family of its instrument; the drums keep a lane of their own at the bottom, one mark per
// stroke. The song's name and playlist place show for a few seconds at its start, and the whole
// picture fades when the song ends. Pure arithmetic: shapes to draw, no display.
#pragma once

#include "note_roll.h"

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

enum class TextSize { Small, Large };

struct Label {
    int x, y; // the middle of the text's base line
    std::string text;
    Rgb colour;
    TextSize size;
};

struct Picture {
    std::vector<Box> boxes;
    std::vector<Label> labels;
};

constexpr int64_t SecondsShown = 6;
constexpr int64_t TitleNanos = 4 * NanosPerSecond;
constexpr int64_t FadeNanos = 2 * NanosPerSecond;

// The family of a General MIDI program (0-127): its name and its colour.
const char* FamilyName(uint8_t program);
Rgb FamilyColour(uint8_t program);

// The music at `now` on a screen of width x height.
Picture PaintRoll(const NoteRoll& roll, int width, int height, int64_t now);
// A screen that says why there is no music to show (no feed, or none yet), and nothing else.
Picture PaintMessage(const std::string& headline, const std::string& detail, int width, int height);

} // namespace notes
