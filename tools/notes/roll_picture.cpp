/*
 * Turns the notes heard so far into one frame, in which time runs leftwards from the present line
 * at the keyboard's edge. PaintRoll builds a RollPainter for a single frame; its constructor fixes
 * the measures and lanes, and Paint adds boxes from back to front. Drawing the notes also fills
 * keys_ and drumKeys_, which Keyboard reads, so the keyboard has to come after them. The roll's
 * colours pass through Faded, which darkens the frame once the song has ended. PaintMessage stands
 * apart and centres two blocks of text on the screen.
 */
#include "roll_picture.h"

#include "lane_layout.h"

#include "k3/note_feed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace notes {

namespace {

// Sixteen hues far enough apart to tell neighbouring lanes apart on black; the drum channel's
// is near white, since its rows have colours of their own.
constexpr std::array<Rgb, note_feed::Channels> ChannelColours = {{{255, 196, 64},
                                                                  {80, 170, 255},
                                                                  {120, 230, 120},
                                                                  {255, 100, 120},
                                                                  {190, 130, 255},
                                                                  {80, 225, 220},
                                                                  {255, 150, 60},
                                                                  {235, 235, 110},
                                                                  {255, 130, 220},
                                                                  {225, 225, 225},
                                                                  {160, 215, 80},
                                                                  {120, 140, 255},
                                                                  {255, 180, 150},
                                                                  {100, 205, 170},
                                                                  {210, 165, 115},
                                                                  {175, 205, 255}}};

constexpr std::array<Rgb, DrumKinds> DrumColours = {
    {{255, 140, 90}, {250, 230, 140}, {210, 160, 255}, {140, 220, 255}, {170, 240, 160}}};

constexpr Rgb GuideColour{34, 34, 42};
constexpr Rgb BeatColour{24, 24, 30};
constexpr Rgb BarColour{52, 52, 64};
constexpr Rgb WhiteKeyColour{150, 150, 156};
constexpr Rgb BlackKeyColour{28, 28, 34};
constexpr Rgb NarrowKeysColour{72, 72, 80}; // keys too thin to draw one by one
constexpr Rgb DrumRowColour{44, 44, 52};
constexpr Rgb EdgeColour{96, 96, 108};
constexpr Rgb StatusColour{150, 150, 162};
constexpr Rgb TitleColour{240, 240, 240};
constexpr int64_t DrumMarkNanos = 100'000'000; // a stroke shows this long, whatever its note-off

// Brightness of the whole frame: 1 until the song's end is heard, then falling in a straight line
// to 0 at FadeNanos after it. Later it goes below 0, which Scaled clamps to black.
double Fade(const SongShown& song, int64_t now) {
    if (song.end == 0 || now < song.end) {
        return 1.0;
    }
    return 1.0 - static_cast<double>(now - song.end) / FadeNanos;
}

bool IsBlackKey(int key) {
    switch (key % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

// 65 seconds read 1:05 and 3725 read 1:02:05; a negative time reads 0:00.
std::string Clock(int64_t nanos) {
    const int64_t seconds = std::max<int64_t>(0, nanos / NanosPerSecond);
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

// How a key of the keyboard edge is lit: by the loudest of its notes sounding or fading, and
// by the flash of one just struck.
struct KeyLight {
    float light = 0, flash = 0;
    void Take(double l, double f) {
        light = std::max(light, static_cast<float>(l));
        flash = std::max(flash, static_cast<float>(f));
    }
};

// What one frame of the roll draws with.
class RollPainter {
  public:
    // roll and screen are held by reference, so both must outlive the painter. The measures build
    // on each other: presentX_ needs the keyboard's width, and LayOutLanes needs the status height
    // and the label size.
    RollPainter(const NoteRoll& roll, const Screen& screen, int64_t now)
        : roll_(roll), screen_(screen), now_(now), fade_(Fade(roll.Song(), now)) {
        statusHeight_ = screen.Px(StatusPixels * 1.8);
        labelPixels_ = screen.Px(LaneLabelPixels);
        // At scale 1 a screen 1280 wide gets max(30, 26) = 30 pixels and one 1920 wide gets 40,
        // which puts the present line at 1880.
        keyboardWidth_ = std::max(screen.Px(30), screen.width / 48);
        presentX_ = screen.width - keyboardWidth_;
        // The stretch left of the keyboard spans SecondsShown, so oldest_ falls on x = 0 and now
        // on presentX_.
        pixelsPerNano_ = static_cast<double>(presentX_) / (SecondsShown * NanosPerSecond);
        oldest_ = now - SecondsShown * NanosPerSecond;
        pad_ = screen.Px(2);
        lanes_ = LayOutLanes(roll, now, statusHeight_, screen.height - statusHeight_, labelPixels_);
        laneOf_.fill(-1);
        for (std::size_t i = 0; i < lanes_.size(); ++i) {
            laneOf_[lanes_[i].channel] = static_cast<int>(i);
        }
    }

    // Moves picture_ out, so a painter paints once. Later boxes cover earlier ones, hence guides
    // and beat lines first, then the notes, then the keyboard.
    Picture Paint() {
        if (lanes_.empty() && roll_.Song().serial == 0) {
            return std::move(picture_); // silence is drawn as nothing
        }
        Guides();
        BeatLines();
        for (const Note& note : roll_.Notes()) {
            // The feed announces notes ahead of their sound; those wait until now_ reaches them,
            // which also keeps the age in Glow from being negative. Channels without a lane have
            // -1.
            if (note.on > now_ || laneOf_[note.channel] < 0) {
                continue;
            }
            const Lane& lane = lanes_[static_cast<std::size_t>(laneOf_[note.channel])];
            if (lane.kinds.empty()) {
                MelodicNote(note, lane);
            } else {
                DrumStroke(note, lane);
            }
        }
        Keyboard();
        LaneLabels();
        SongWords();
        return std::move(picture_);
    }

  private:
    int XOf(int64_t t) const {
        return presentX_ - static_cast<int>(std::lround((now_ - t) * pixelsPerNano_));
    }
    Rgb Faded(Rgb c, double f = 1.0) const { return Scaled(c, f * fade_); }
    void Add(int x, int y, int w, int h, Rgb c) { picture_.boxes.push_back({x, y, w, h, c}); }
    // Kept fractional, so rounding does not add up over a lane of many keys. Both ends count: keys
    // 48 to 59 share the height in 12 parts.
    double KeyHeight(const Lane& lane) const {
        return static_cast<double>(lane.height - 2 * pad_) / (lane.high - lane.low + 1);
    }
    double KeyTop(const Lane& lane, int key) const {
        return lane.top + pad_ + (lane.high - key) * KeyHeight(lane);
    }

    void Guides() {
        Add(0, statusHeight_ - 1, screen_.width, 1, Faded(GuideColour));
        for (std::size_t i = 1; i < lanes_.size(); ++i) {
            Add(0, lanes_[i].top, screen_.width, 1, Faded(GuideColour));
        }
    }

    void BeatLines() {
        const std::vector<BeatGrid>& grids = roll_.Beats();
        const int top = statusHeight_, height = screen_.height - statusHeight_;
        const int barWidth = screen_.Px(2);
        for (std::size_t g = 0; g < grids.size(); ++g) {
            const BeatGrid& grid = grids[g];
            // A grid holds until the next one starts; the last runs to now_ + 1 so that a beat
            // falling exactly on now_ passes the strict comparison.
            const int64_t until = g + 1 < grids.size() ? grids[g + 1].start : now_ + 1;
            const int64_t from = std::max({grid.start, oldest_, roll_.Song().start});
            // A beat length of zero would divide by zero below, and a negative one would step away
            // from the loop's end.
            if (grid.beatNanos <= 0 || until <= from) {
                continue;
            }
            // Rounds up to the first beat at or after from. With beats of 500 ms and from 1200 ms
            // after the grid's start this gives beat 3, at 1500 ms. Counting from the grid's
            // start, not the screen's edge, keeps the bar lines on the same beats as the picture
            // scrolls.
            int64_t beat = (from - grid.start + grid.beatNanos - 1) / grid.beatNanos;
            for (int64_t t = grid.start + beat * grid.beatNanos; t < until && t <= now_;
                 t += grid.beatNanos, ++beat) {
                const bool bar = beat % grid.beatsPerBar == 0;
                Add(XOf(t), top, bar ? barWidth : 1, height, Faded(bar ? BarColour : BeatColour));
            }
        }
    }

    // A halo behind a note that has just begun, and how far its own colour goes to white.
    double Glow(const Note& note, int x, int y, int w, int h, Rgb colour) {
        const int64_t age = now_ - note.on;
        if (age >= GlowNanos) {
            return 0;
        }
        // g falls from 1 at the onset to 0 at GlowNanos. At scale 1 a note of velocity 127 starts
        // with a halo of (2 + 5) * 1 = 7 pixels on each side.
        const double g = 1.0 - static_cast<double>(age) / GlowNanos;
        const int halo =
            static_cast<int>(std::lround(screen_.scale * (2 + 5 * note.velocity / 127.0) * g));
        // Added before the caller adds the note, so the note lies on top. The width limit keeps
        // the halo at the onset of a long note instead of along its whole length.
        Add(x - halo, y - halo, std::min(w, screen_.Px(16)) + 2 * halo, h + 2 * halo,
            Faded(Whitened(colour, 0.4), 0.5 + 0.4 * g));
        return 0.6 * g;
    }

    void MelodicNote(const Note& note, const Lane& lane) {
        // An end already known but not yet heard still counts as sounding, because note-offs also
        // arrive ahead of the sound.
        const bool sounding = note.off == 0 || note.off > now_;
        if (!sounding && note.off < oldest_) {
            return;
        }
        const double loud = note.velocity / 127.0;
        double light = 0.6 + 0.4 * loud;
        double ended = 0; // 0 while it sounds, 1 once its key has gone dark
        if (!sounding) {
            // At velocity 127 the bar has light 1 while it sounds and settles at 0.7 once
            // DecayNanos have passed; halfway there ended is 0.5 and the light 0.85.
            ended = std::min(1.0, static_cast<double>(now_ - note.off) / DecayNanos);
            light *= 1.0 - 0.3 * ended;
        }
        const double keyHeight = KeyHeight(lane);
        const double centre = KeyTop(lane, note.key) + keyHeight / 2;
        // At least a few pixels, however many keys share the lane: a soft note thinner, a loud
        // one thicker.
        const int thick = static_cast<int>(
            std::lround(std::max(keyHeight * (0.6 + 0.4 * loud), screen_.scale * (4 + 3 * loud))));
        const int y = static_cast<int>(std::lround(centre - thick / 2.0));
        // XOf is negative for a note that began before oldest_; cutting the start here keeps w to
        // the visible part.
        const int x = std::max(0, XOf(note.on));
        const int end = sounding ? presentX_ : std::min(presentX_, XOf(note.off));
        const int w = std::max(screen_.Px(2), end - x);
        const Rgb colour = ChannelColour(note.channel);
        const double white = Glow(note, x, y, w, thick, colour);
        Add(x, y, w, thick, Faded(Whitened(colour, white), light));
        // A new song resets each part's range but keeps earlier notes, so a key may lie outside
        // its lane. The key's light is 1 at velocity 127 and falls to 0 as ended reaches 1.
        if (note.key >= lane.low && note.key <= lane.high && ended < 1.0) {
            keys_[note.channel][note.key].Take((0.45 + 0.55 * loud) * (1.0 - ended), white);
        }
    }

    // A mark that began up to DrumMarkNanos before oldest_ still reaches into the screen, so
    // strokes are dropped only once they are older than that.
    void DrumStroke(const Note& note, const Lane& lane) {
        if (note.on < oldest_ - DrumMarkNanos) {
            return;
        }
        const DrumKind kind = KindOfDrum(note.key);
        const auto row = std::find(lane.kinds.begin(), lane.kinds.end(), kind) - lane.kinds.begin();
        const int rows = static_cast<int>(lane.kinds.size());
        // Multiplying before dividing spreads the remainder: a lane 100 tall with 3 rows has them
        // at 0, 33 and 66. DrumRows uses the same formula, so strokes line up with their rows.
        const int rowTop = lane.top + lane.height * static_cast<int>(row) / rows;
        const int rowHeight = lane.height / rows;
        const double loud = note.velocity / 127.0;
        const int h = std::max(2, static_cast<int>(rowHeight * (0.3 + 0.5 * loud)));
        const int y = rowTop + (rowHeight - h) / 2;
        const int x = XOf(note.on);
        const int w = std::max(screen_.Px(3), static_cast<int>(DrumMarkNanos * pixelsPerNano_));
        const Rgb colour = DrumColours[static_cast<std::size_t>(kind)];
        const double white = Glow(note, x, y, w, h, colour);
        // A stroke just heard starts at the present line, one pixel wide, and grows to its full
        // width as it moves left, so it does not run over the keyboard.
        Add(x, y, std::min(w, presentX_ - x + 1), h,
            Faded(Whitened(colour, white), 0.45 + 0.55 * loud));
        const int64_t age = now_ - note.on;
        if (age < DecayNanos) {
            drumKeys_[static_cast<std::size_t>(kind)].Take(
                (0.45 + 0.55 * loud) * (1.0 - static_cast<double>(age) / DecayNanos), white);
        }
    }

    void Keyboard() {
        Add(presentX_ - 1, statusHeight_, 1, screen_.height - statusHeight_, Faded(EdgeColour));
        for (const Lane& lane : lanes_) {
            if (!lane.kinds.empty()) {
                DrumRows(lane);
                continue;
            }
            const double keyHeight = KeyHeight(lane);
            const bool narrow = keyHeight < 2.5;
            Add(presentX_, lane.top + pad_, keyboardWidth_, lane.height - 2 * pad_,
                Faded(narrow ? NarrowKeysColour : WhiteKeyColour));
            for (int key = lane.low; key <= lane.high && !narrow; ++key) {
                if (IsBlackKey(key)) {
                    // Black keys lie at the back of the keyboard: the screen's edge.
                    const int top = static_cast<int>(KeyTop(lane, key));
                    // With a keyboard 40 wide, a black key starts 16 pixels in and is 24 wide.
                    const int bottom = static_cast<int>(KeyTop(lane, key) + keyHeight);
                    Add(presentX_ + keyboardWidth_ * 2 / 5, top,
                        keyboardWidth_ - keyboardWidth_ * 2 / 5, std::max(1, bottom - top),
                        Faded(BlackKeyColour));
                }
            }
            // A second pass, after all black keys, because a lit key is at least Px(3) tall and
            // may overlap its neighbours; it has to lie on top of them.
            for (int key = lane.low; key <= lane.high; ++key) {
                const KeyLight& k = keys_[lane.channel][key];
                if (k.light <= 0) {
                    continue;
                }
                const int top = static_cast<int>(KeyTop(lane, key));
                const int h = std::max(screen_.Px(3), static_cast<int>(std::lround(keyHeight)));
                Add(presentX_, top, keyboardWidth_, h,
                    Faded(Whitened(ChannelColour(lane.channel), k.flash), k.light));
            }
        }
    }

    void DrumRows(const Lane& lane) {
        const int rows = static_cast<int>(lane.kinds.size());
        for (int r = 0; r < rows; ++r) {
            const int top = lane.top + lane.height * r / rows + pad_;
            const int h = lane.height / rows - 2 * pad_;
            const auto kind = static_cast<std::size_t>(lane.kinds[static_cast<std::size_t>(r)]);
            const KeyLight& k = drumKeys_[kind];
            Add(presentX_, top, keyboardWidth_, std::max(1, h),
                k.light > 0 ? Faded(Whitened(DrumColours[kind], k.flash), k.light)
                            : Faded(DrumRowColour));
        }
    }

    void LaneLabels() {
        const int x = screen_.Px(6);
        for (const Lane& lane : lanes_) {
            const Rgb colour = Faded(Whitened(ChannelColour(lane.channel), 0.2), 0.9);
            if (!lane.kinds.empty()) {
                const int rows = static_cast<int>(lane.kinds.size());
                for (int r = 0; r < rows; ++r) {
                    // The middle of row r: 2 rows in a lane 100 tall give 25 and 75. The base line
                    // goes two fifths of the font size lower, so that the letters sit about that
                    // middle.
                    const int middle = lane.top + lane.height * (2 * r + 1) / (2 * rows);
                    const auto kind = lane.kinds[static_cast<std::size_t>(r)];
                    picture_.labels.push_back(
                        {x, middle + labelPixels_ * 2 / 5, DrumKindName(kind),
                         Faded(Whitened(DrumColours[static_cast<std::size_t>(kind)], 0.2), 0.9),
                         labelPixels_, Align::Left, true});
                }
                continue;
            }
            std::string name = ProgramName(roll_.Program(lane.channel));
            // One other melodic lane with the same program is enough to add the channel, counted
            // from 1: channel 2 reads (channel 3).
            for (const Lane& other : lanes_) {
                if (other.channel != lane.channel && other.kinds.empty() &&
                    roll_.Program(other.channel) == roll_.Program(lane.channel)) {
                    // Two parts on one instrument are told apart by their channels.
                    name += " (channel " + std::to_string(lane.channel + 1) + ")";
                    break;
                }
            }
            picture_.labels.push_back({x, lane.top + pad_ + labelPixels_, std::move(name), colour,
                                       labelPixels_, Align::Left, true});
        }
    }

    void SongWords() {
        const SongShown& song = roll_.Song();
        if (song.serial == 0) {
            return;
        }
        // The title plate waits for the first sound rather than the song's start; the strict upper
        // limit keeps the time left, computed below, above zero.
        const bool plate =
            song.firstSound != 0 && now_ >= song.firstSound && now_ < song.firstSound + TitleNanos;
        const int statusPixels = screen_.Px(StatusPixels);
        const int baseLine = statusHeight_ / 2 + statusPixels * 2 / 5;
        const int64_t until = song.end != 0 && now_ > song.end ? song.end : now_;
        std::string right = Clock(until - song.start);
        if (song.length > 0) {
            right += " / " + Clock(song.length);
        }
        std::string place;
        if (song.count > 0) {
            // Place 3 and count 12, at 65 seconds of 200, read 3 of 12 and then 1:05 / 3:20. With
            // a count of 0, place stays empty and the plate omits it too.
            place = std::to_string(song.place) + " of " + std::to_string(song.count);
            right = place + "    " + right;
        }
        const int margin = screen_.Px(8);
        right = FitText(right, statusPixels, screen_.width - 2 * margin);
        picture_.labels.push_back({screen_.width - margin, baseLine, right, Faded(StatusColour),
                                   statusPixels, Align::Right});
        // The row leaves the name out while the plate shows it. Of the four margins, one lies at
        // each edge and two between name and time.
        if (!plate) {
            // The name takes what the place and the time leave of the line.
            const int room = screen_.width - 4 * margin - TextWidthBound(right, statusPixels);
            const std::string name = FitText(song.name, statusPixels, room);
            if (!name.empty()) {
                picture_.labels.push_back(
                    {margin, baseLine, name, Faded(StatusColour), statusPixels, Align::Left});
            }
            return;
        }
        // Full for most of its time, gone over its last second.
        const double left =
            static_cast<double>(song.firstSound + TitleNanos - now_) / NanosPerSecond;
        const double light = std::min(1.0, left);
        const int titlePixels = screen_.Px(TitlePixels);
        int middle = statusHeight_ + (screen_.height - statusHeight_) / 3;
        // A long name is broken into lines, so none runs past the screen's edges.
        constexpr std::size_t MostTitleLines = 3;
        std::vector<std::string> lines = WrapText(song.name, titlePixels, screen_.width * 9 / 10);
        // The last line kept takes dots; FitText may shorten it to make room for them.
        if (lines.size() > MostTitleLines) {
            lines.resize(MostTitleLines);
            lines.back() = FitText(lines.back() + " ...", titlePixels, screen_.width * 9 / 10);
        }
        // middle moves only between lines, so after the loop it is the last line's base line, and
        // the place goes below that.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                middle += titlePixels * 5 / 4;
            }
            picture_.labels.push_back({screen_.width / 2, middle, lines[i],
                                       Faded(TitleColour, light), titlePixels, Align::Centre,
                                       true});
        }
        if (!place.empty()) {
            picture_.labels.push_back({screen_.width / 2, middle + titlePixels * 3 / 2, place,
                                       Faded(TitleColour, light * 0.8), screen_.Px(PlacePixels),
                                       Align::Centre, true});
        }
    }

    const NoteRoll& roll_;
    const Screen& screen_;
    int64_t now_;
    double fade_;
    int statusHeight_ = 0, labelPixels_ = 0, keyboardWidth_ = 0, presentX_ = 0, pad_ = 0;
    double pixelsPerNano_ = 0;
    int64_t oldest_ = 0;
    std::vector<Lane> lanes_;
    std::array<int, note_feed::Channels> laneOf_{};
    KeyLight keys_[note_feed::Channels][note_feed::Keys];
    std::array<KeyLight, DrumKinds> drumKeys_{};
    Picture picture_;
};

} // namespace

// Wraps round beyond the table: channel 20 takes the colour of channel 4.
Rgb ChannelColour(int channel) {
    return ChannelColours[static_cast<std::size_t>(channel) % ChannelColours.size()];
}

Picture PaintRoll(const NoteRoll& roll, const Screen& screen, int64_t now) {
    if (screen.width <= 0 || screen.height <= 0) {
        return {};
    }
    return RollPainter(roll, screen, now).Paint();
}

Picture PaintMessage(const std::string& headline, const std::string& detail, const Screen& screen) {
    Picture picture;
    const int headPixels = screen.Px(28), detailPixels = screen.Px(16);
    const int width = screen.width * 9 / 10;
    const std::vector<std::string> head = WrapText(headline, headPixels, width);
    const std::vector<std::string> rest = WrapText(detail, detailPixels, width);
    const int headStep = headPixels * 3 / 2, restStep = detailPixels * 3 / 2;
    const int total =
        static_cast<int>(head.size()) * headStep + static_cast<int>(rest.size()) * restStep;
    // y is a base line, hence one font size below the block's top. On a screen 720 tall at scale
    // 1, with one line of each, total is 42 + 24 = 66 and y starts at 327 + 28 = 355.
    int y = (screen.height - total) / 2 + headPixels;
    for (const std::string& line : head) {
        picture.labels.push_back({screen.width / 2, y, line, {200, 200, 200}, headPixels});
        y += headStep;
    }
    // The loop has already moved a headline step; this trades it for a detail step and a small
    // gap. At scale 1 that is 24 - 42 + 8 = -10, so the detail starts 32 pixels below the last
    // headline.
    y += restStep - headStep + detailPixels / 2;
    for (const std::string& line : rest) {
        picture.labels.push_back({screen.width / 2, y, line, {140, 140, 140}, detailPixels});
        y += restStep;
    }
    return picture;
}

} // namespace notes
