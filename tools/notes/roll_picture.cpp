/*
 * Turns a NoteRoll and a moment into boxes and labels, without changing the roll. PaintRoll first
 * finds which channels have a note in view and their key ranges, then shares the height among them
 * as lanes, and only then places guides, notes, lane labels and the song title. Boxes are appended
 * from back to front, so that order matters to whoever draws them. Fade gives one brightness
 * factor for the whole picture, and Scaled applies it to the colours.
 */
#include "roll_picture.h"

#include "k3/note_feed.h"

#include <algorithm>
#include <array>

namespace notes {

namespace {

// Indexed by program / 8, as is FamilyColours, so the two tables must keep the same order.
constexpr std::array<const char*, 16> FamilyNames = {"Piano",         "Chromatic percussion",
                                                     "Organ",         "Guitar",
                                                     "Bass",          "Strings",
                                                     "Ensemble",      "Brass",
                                                     "Reed",          "Pipe",
                                                     "Synth lead",    "Synth pad",
                                                     "Synth effects", "Ethnic",
                                                     "Percussive",    "Sound effects"};

// Sixteen hues far enough apart to tell lanes of neighbouring families apart.
constexpr std::array<Rgb, 16> FamilyColours = {{{250, 250, 240},
                                                {120, 230, 255},
                                                {255, 170, 60},
                                                {240, 220, 80},
                                                {70, 140, 255},
                                                {255, 90, 110},
                                                {255, 130, 200},
                                                {255, 200, 40},
                                                {120, 255, 140},
                                                {150, 255, 230},
                                                {200, 120, 255},
                                                {150, 150, 255},
                                                {255, 110, 255},
                                                {200, 170, 120},
                                                {180, 200, 200},
                                                {160, 160, 160}}};

constexpr Rgb DrumColour{235, 235, 235};
constexpr Rgb GuideColour{28, 28, 34};
constexpr Rgb LabelColour{110, 110, 120};
constexpr Rgb TitleColour{240, 240, 240};
constexpr int MinSpan = 18;                // keys a lane shows at the least: an octave and a half
constexpr int DrumLow = 27, DrumHigh = 87; // the General MIDI drum keys
constexpr int64_t DrumMarkNanos = 120'000'000; // a stroke shows this long, whatever its note-off

Rgb Scaled(Rgb c, double f) {
    // The clamp is needed because Fade goes below 0 once the fade is over, and a negative value
    // must not be cast to uint8_t.
    f = std::clamp(f, 0.0, 1.0);
    return {static_cast<uint8_t>(c.red * f), static_cast<uint8_t>(c.green * f),
            static_cast<uint8_t>(c.blue * f)};
}

double Fade(const SongShown& song, int64_t now) {
    if (song.end == 0 || now < song.end) {
        return 1.0;
    }
    // Falls in a straight line from 1 at the song's end to 0 after FadeNanos, and on below 0: one
    // second after the end gives 0.5, three seconds give -0.5, which Scaled turns into black.
    return 1.0 - static_cast<double>(now - song.end) / FadeNanos;
}

} // namespace

const char* FamilyName(uint8_t program) {
    // The mask keeps the index within 0 to 15 for any byte. Program 33 gives 33 / 8 = 4, "Bass".
    return FamilyNames[(program & 0x7F) / 8];
}

Rgb FamilyColour(uint8_t program) {
    return FamilyColours[(program & 0x7F) / 8];
}

Picture PaintRoll(const NoteRoll& roll, int width, int height, int64_t now) {
    Picture picture;
    if (width <= 0 || height <= 0) {
        return picture;
    }
    const double fade = Fade(roll.Song(), now);
    // The present lies a sixteenth of the width in from the right edge. At width 1600 nowX is
    // 1500, so six seconds fill 1500 pixels and one second takes 250.
    const int nowX = width - width / 16;
    const double pixelsPerNano = static_cast<double>(nowX) / (SecondsShown * NanosPerSecond);
    const int64_t oldest = now - SecondsShown * NanosPerSecond;
    auto xOf = [&](int64_t t) { return nowX - static_cast<int>((now - t) * pixelsPerNano); };
    // A note that ended before the left edge is out of view, and so is one whose start is still
    // ahead of now. Both passes over the notes use this same test, so each note drawn has a lane.
    auto visible = [&](const Note& n) { return n.on <= now && (n.off == 0 || n.off > oldest); };

    // The lanes: each melodic channel with a note in view, and the drums apart.
    std::array<int, note_feed::Channels> low{}, high{};
    std::array<bool, note_feed::Channels> shown{};
    // low starts at the highest key and high at 0, so the first note seen on a channel sets both.
    low.fill(127);
    for (const Note& n : roll.Notes()) {
        if (!visible(n)) {
            continue;
        }
        shown[n.channel] = true;
        low[n.channel] = std::min<int>(low[n.channel], n.key);
        high[n.channel] = std::max<int>(high[n.channel], n.key);
    }
    std::vector<int> lanes;
    for (int c = 0; c < note_feed::Channels; ++c) {
        if (shown[c] && c != note_feed::DrumChannel) {
            lanes.push_back(c);
        }
    }
    const bool drums = shown[note_feed::DrumChannel];
    if (lanes.empty() && !drums) {
        return picture; // silence is drawn as nothing
    }
    constexpr int Gap = 6;
    // Drums take a fifth of the height beside melodic lanes and all of it when alone: at height
    // 1000 they get 200 and the melodic lanes share 800.
    const int drumHeight = drums ? (lanes.empty() ? height : height / 5) : 0;
    const int melodicHeight = height - drumHeight;
    const int laneCount = static_cast<int>(lanes.size());
    const int laneHeight = laneCount > 0 ? melodicHeight / laneCount : 0;
    std::array<int, note_feed::Channels> laneTop{}, laneLow{}, laneSpan{};
    for (int i = 0; i < laneCount; ++i) {
        const int c = lanes[static_cast<std::size_t>(i)];
        laneTop[c] = i * laneHeight;
        int span = high[c] - low[c] + 1;
        int first = low[c];
        if (span < MinSpan) {
            // Widens a narrow range about evenly on both sides. Keys 60 to 64 span 5, so the lane
            // starts at 60 - 13 / 2 = 54 and shows 54 to 71. Key 0 is the lowest start.
            first = std::max(0, low[c] - (MinSpan - span) / 2);
            span = MinSpan;
        }
        laneLow[c] = first;
        laneSpan[c] = span;
    }
    laneTop[note_feed::DrumChannel] = melodicHeight;

    // Guides first, so the notes lie over them: each lane's floor, and the present.
    for (int i = 1; i < laneCount; ++i) {
        picture.boxes.push_back({0, i * laneHeight - Gap / 2, nowX, 1, Scaled(GuideColour, fade)});
    }
    if (drums && laneCount > 0) {
        picture.boxes.push_back({0, melodicHeight - Gap / 2, nowX, 1, Scaled(GuideColour, fade)});
    }
    picture.boxes.push_back({nowX, 0, 1, height, Scaled(GuideColour, fade)});

    for (const Note& n : roll.Notes()) {
        if (!visible(n)) {
            continue;
        }
        // The floor of 0.3 keeps the softest notes visible; velocity 127 gives full light.
        const double light = (0.3 + 0.7 * n.velocity / 127.0) * fade;
        const int x = std::max(0, xOf(n.on));
        if (n.channel == note_feed::DrumChannel) {
            const int rows = DrumHigh - DrumLow + 1;
            const int usable = drumHeight - Gap;
            // Keys outside the drum range are drawn on its top or bottom row instead of outside
            // the lane.
            const int key = std::clamp<int>(n.key, DrumLow, DrumHigh);
            const int row = std::max(4, usable / 10); // strokes of nearby drums may overlap
            // Higher keys lie higher. Taking row off the usable height leaves room for the lowest
            // stroke: with usable 194 and row 19, key 27 starts 60 * 175 / 61 = 172 pixels down
            // and ends at 191.
            const int y = laneTop[n.channel] + Gap / 2 + (DrumHigh - key) * (usable - row) / rows;
            const int w = std::max(4, static_cast<int>(DrumMarkNanos * pixelsPerNano));
            // The mark is cut off at the present line, so a new stroke starts one pixel wide and
            // grows to its full width as it drifts left.
            picture.boxes.push_back(
                {x, y, std::min(w, nowX - x + 1), row, Scaled(DrumColour, light)});
            continue;
        }
        const int span = laneSpan[n.channel];
        const int usable = laneHeight - Gap;
        // Four fifths of a key's share of the lane, which leaves a gap between neighbouring keys:
        // 180 usable pixels over 18 keys give 10 a key and a bar of 8. It is at least 2 pixels
        // high.
        const int rowHeight = std::max(2, usable * 4 / (span * 5));
        const int y =
            laneTop[n.channel] + Gap / 2 + (laneLow[n.channel] + span - 1 - n.key) * usable / span;
        // An end that lies ahead of now is treated as not reached yet, so the bar stops at the
        // present and never runs past it.
        const int end = n.off == 0 || n.off > now ? nowX : xOf(n.off);
        picture.boxes.push_back(
            {x, y, std::max(2, end - x), rowHeight, Scaled(FamilyColour(n.program), light)});
    }
    for (int c : lanes) {
        // The label names the channel's current program, while each bar above is coloured by the
        // program its note started with, so the two can differ after a change.
        picture.labels.push_back({90, laneTop[c] + 18, FamilyName(roll.Program(c)),
                                  Scaled(LabelColour, fade), TextSize::Small});
    }
    if (drums) {
        picture.labels.push_back({60, laneTop[note_feed::DrumChannel] + 18, "Drums",
                                  Scaled(LabelColour, fade), TextSize::Small});
    }
    const SongShown& song = roll.Song();
    // The start can lie ahead of now, as it is the moment the song is heard, so the title waits
    // for it.
    if (song.serial != 0 && now >= song.start && now < song.start + TitleNanos) {
        // Full for most of its time, gone over its last second.
        const double left = static_cast<double>(song.start + TitleNanos - now) / NanosPerSecond;
        const double light = std::min(1.0, left) * fade;
        // A dark plate behind the words keeps them legible over the notes (about 20 pixels a
        // letter at the large size; the plate is generous rather than exact).
        const int plate = static_cast<int>(song.name.size()) * 20 + 60;
        // Pushed after the notes so that it covers them. A seven-letter name gives a plate of 7 *
        // 20 + 60 = 200 pixels, taller when the "1 of 9" line is to follow.
        picture.boxes.push_back(
            {width / 2 - plate / 2, height / 3 - 40, plate, song.count > 0 ? 92 : 56, {0, 0, 0}});
        picture.labels.push_back(
            {width / 2, height / 3, song.name, Scaled(TitleColour, light), TextSize::Large});
        if (song.count > 0) {
            picture.labels.push_back(
                {width / 2, height / 3 + 40,
                 std::to_string(song.place) + " of " + std::to_string(song.count),
                 Scaled(TitleColour, light * 0.8), TextSize::Small});
        }
    }
    return picture;
}

Picture PaintMessage(const std::string& headline, const std::string& detail, int width,
                     int height) {
    Picture picture;
    // The two base lines lie 36 pixels apart around the middle of the screen.
    picture.labels.push_back(
        {width / 2, height / 2 - 12, headline, {200, 200, 200}, TextSize::Large});
    if (!detail.empty()) {
        picture.labels.push_back(
            {width / 2, height / 2 + 24, detail, {140, 140, 140}, TextSize::Small});
    }
    return picture;
}

} // namespace notes
