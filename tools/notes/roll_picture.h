// The picture of "Kadenzo Notes": a piano roll over the whole width whose right edge is a
// keyboard at the present. A note appears at the keyboard the moment it is heard, with a short
// glow, lights its key in its part's colour while it sounds, and drifts left; its brightness
// and thickness follow its velocity, and its key fades as it ends. Each sounding channel has a
// lane of its own, labelled with its instrument and as tall as the range it plays; the drums
// lie last, a row for each kind of drum struck. Bar and beat lines follow the song's tempo and
// meter. The song's title plate shows for the first seconds from its first sound, then a line
// at the top says what plays, its place in a playlist and the time played of its length; the
// whole picture fades when the song ends. Pure arithmetic: shapes to draw, no display.
#pragma once

#include "note_roll.h"
#include "picture.h"

#include <cstdint>
#include <string>

namespace notes {

constexpr int64_t SecondsShown = 6;
constexpr int64_t TitleNanos = 4 * NanosPerSecond;
constexpr int64_t FadeNanos = 2 * NanosPerSecond;
constexpr int64_t GlowNanos = 220'000'000;  // a note's start shines this long
constexpr int64_t DecayNanos = 350'000'000; // an ended note's key goes dark over this

// The sizes of words at 96 dpi, in pixels; they grow with Screen::scale.
constexpr int LaneLabelPixels = 13;
constexpr int StatusPixels = 14;
constexpr int TitlePixels = 34;
constexpr int PlacePixels = 18;

// The colour of a channel (0-15), the same for the whole run whatever its instrument.
Rgb ChannelColour(int channel);

// The music at `now` on `screen`.
Picture PaintRoll(const NoteRoll& roll, const Screen& screen, int64_t now);
// A screen that says why there is no music to show (no feed, or none yet), and nothing else,
// its lines broken to fit the screen's width.
Picture PaintMessage(const std::string& headline, const std::string& detail, const Screen& screen);

} // namespace notes
