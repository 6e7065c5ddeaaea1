// Kadenzo Notes without a display: what it makes of the feed, and the picture it draws of it.
#include "feed_source.h"
#include "note_roll.h"
#include "roll_picture.h"
#include "screen_scale.h"

#include "k3/note_feed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using notes::NanosPerSecond;

// Times given to Apply, Forget and PaintRoll are whole nanoseconds, so a test can step a single
// one to either side of a moment.
constexpr int64_t Second = NanosPerSecond;
constexpr int Width = 800, Height = 600;

// The kind keeps its default, which the roll takes as a MIDI message; a cut has to set it. The
// high half of status is the message and the low half the channel, so 0x91 is a note on for the
// second channel.
note_feed::Event Message(uint8_t status, uint8_t data1, uint8_t data2) {
    note_feed::Event e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return e;
}

// The share of the screen the picture's boxes cover (overlaps counted twice: a bound).
double Covered(const notes::Picture& p) {
    double area = 0;
    for (const notes::Box& b : p.boxes) {
        const bool lit = b.colour.red + b.colour.green + b.colour.blue > 3 * 60;
        area += lit ? static_cast<double>(b.w) * b.h : 0;
    }
    return area / (Width * Height);
}

// Takes three notes through the three ways of ending: a note off at 3 s, a note on with velocity 0
// at 4 s, and the cut at 5 s. Ended notes stay in Notes() in the order they began until Forget
// drops them.
TEST(NoteRoll, NotesSoundFromTheMomentHeardUntilTheirEndAndACutEndsThemAll) {
    notes::NoteRoll roll;
    roll.Apply(Message(0xC0, 41, 0), 1 * Second); // viola: strings
    roll.Apply(Message(0x90, 60, 100), 2 * Second);
    roll.Apply(Message(0x90, 64, 50), 2 * Second);
    roll.Apply(Message(0x80, 60, 0), 3 * Second);
    roll.Apply(Message(0x90, 64, 0), 4 * Second); // velocity 0 ends it
    roll.Apply(Message(0x91, 67, 80), 4 * Second);
    note_feed::Event cut;
    cut.kind = note_feed::EventKind::Cut;
    roll.Apply(cut, 5 * Second);
    ASSERT_EQ(roll.Notes().size(), 3u);
    // A note keeps the program it began under, so this is still 41 after the cut has put the
    // channel back to 0.
    EXPECT_EQ(roll.Notes()[0].program, 41);
    EXPECT_EQ(roll.Notes()[0].on, 2 * Second);
    EXPECT_EQ(roll.Notes()[0].off, 3 * Second);
    EXPECT_EQ(roll.Notes()[1].off, 4 * Second);
    EXPECT_EQ(roll.Notes()[2].off, 5 * Second);
    EXPECT_EQ(roll.Program(0), 0) << "a cut starts the next song from the defaults";
    roll.Forget(5 * Second + notes::NoteRoll::HistoryNanos + 1);
    EXPECT_TRUE(roll.Notes().empty());
}

bool SameColour(notes::Rgb a, notes::Rgb b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// How bright a colour is, and whether it is `hue` at some brightness (a note of that channel).
int Sum(notes::Rgb c) {
    return c.red + c.green + c.blue;
}
bool OfHue(notes::Rgb c, notes::Rgb hue) {
    // f is the brightness of c relative to hue, and each component must lie within 3 of the hue
    // scaled by f. With hue (200, 100, 60), the colour (100, 50, 30) gives f = 180 / 360 = 0.5 and
    // fits. A black hue would divide by zero.
    const double f = static_cast<double>(Sum(c)) / Sum(hue);
    // Near black the tolerance of 3 could no longer tell one hue from another, so a fifth of the
    // hue's brightness or less is refused.
    return f > 0.2 && std::abs(c.red - hue.red * f) < 3 && std::abs(c.green - hue.green * f) < 3 &&
           std::abs(c.blue - hue.blue * f) < 3;
}

// The whole text must match, and the first match wins. The pointer leads into p.labels, so the
// picture has to outlive it.
const notes::Label* Find(const notes::Picture& p, const std::string& text) {
    for (const notes::Label& l : p.labels) {
        if (l.text == text) {
            return &l;
        }
    }
    return nullptr;
}

// The boxes of the picture in `hue`, left of x (the roll) or from x on (the keyboard edge).
std::vector<notes::Box> BoxesOf(const notes::Picture& p, notes::Rgb hue, int x, bool right) {
    std::vector<notes::Box> found;
    for (const notes::Box& b : p.boxes) {
        // A box belongs to the side where its left edge lies, so a bar that reaches the present
        // still counts as roll.
        if (OfHue(b.colour, hue) && (right ? b.x >= x : b.x < x)) {
            found.push_back(b);
        }
    }
    return found;
}

constexpr notes::Screen Small{Width, Height, 1.0};
// Where the present lies: the keyboard edge takes the rest of the width.
int PresentX(const notes::Screen& s) {
    // On Small the 30 scaled pixels win over 800 / 48 = 16, which puts the present at 770. This
    // has to agree with the painter's own split, since the tests sort boxes by it.
    return s.width - std::max(s.Px(30), s.width / 48);
}

TEST(RollPicture, ANoteShowsOnlyOnceHeardAtTheKeyboardEdgeLitsItsKeyAndGrows) {
    notes::NoteRoll roll;
    EXPECT_TRUE(notes::PaintRoll(roll, Small, 10 * Second).boxes.empty()) << "silence: nothing";
    roll.Apply(Message(0x90, 60, 127), 10 * Second);
    const notes::Rgb hue = notes::ChannelColour(0);
    // The roll already holds the note here; what decides is the time painted, one nanosecond
    // before the note is heard.
    const notes::Picture early = notes::PaintRoll(roll, Small, 10 * Second - 1);
    EXPECT_TRUE(early.boxes.empty() && early.labels.empty())
        << "nothing is drawn before it is heard, not even its lane";
    EXPECT_FALSE(notes::PaintRoll(roll, Small, 10 * Second).boxes.empty());
    // Past its first glow, in its own colour:
    const notes::Picture now = notes::PaintRoll(roll, Small, 10 * Second + notes::GlowNanos);
    const std::vector<notes::Box> roll0 = BoxesOf(now, hue, PresentX(Small), false);
    ASSERT_FALSE(roll0.empty());
    EXPECT_GE(roll0.back().x + roll0.back().w, PresentX(Small) - 2) << "it starts at the present";
    ASSERT_FALSE(BoxesOf(now, hue, PresentX(Small), true).empty()) << "its key is lit";
    const notes::Picture later = notes::PaintRoll(roll, Small, 12 * Second);
    // Six seconds fill the 770 pixels of the roll, so two seconds of sound make a bar some 256
    // pixels wide.
    EXPECT_GT(BoxesOf(later, hue, PresentX(Small), false).back().w, roll0.back().w * 5)
        << "it grows while it sounds";

    // Ended, its key goes dark over a moment, and the note itself stays a little dimmer.
    roll.Apply(Message(0x80, 60, 0), 12 * Second);
    const notes::Picture ended = notes::PaintRoll(roll, Small, 13 * Second);
    EXPECT_TRUE(BoxesOf(ended, hue, PresentX(Small), true).empty());
    EXPECT_LT(Sum(BoxesOf(ended, hue, PresentX(Small), false).back().colour),
              Sum(BoxesOf(later, hue, PresentX(Small), false).back().colour));
}

TEST(RollPicture, ANoteStartsWithAGlowAndItsVelocityShowsInBrightnessAndSize) {
    notes::NoteRoll roll;
    roll.Apply(Message(0x90, 60, 127), 10 * Second);
    roll.Apply(Message(0x90, 64, 30), 10 * Second);
    const notes::Rgb hue = notes::ChannelColour(0);
    const notes::Picture fresh = notes::PaintRoll(roll, Small, 10 * Second);
    const notes::Picture settled = notes::PaintRoll(roll, Small, 11 * Second);
    // No song is set, so no beat lines come or go between the two pictures to disturb the count.
    EXPECT_EQ(fresh.boxes.size(), settled.boxes.size() + 2)
        << "a halo behind each note at its start";
    int brightest = 0;
    for (const notes::Box& b : settled.boxes) {
        brightest = std::max(brightest, Sum(b.colour));
    }
    EXPECT_TRUE(std::any_of(fresh.boxes.begin(), fresh.boxes.end(), [&](const notes::Box& b) {
        return Sum(b.colour) > brightest;
    })) << "a note shines whiter as it starts";
    // The settled picture is used because a note whitened by its glow loses the proportions of its
    // hue, and BoxesOf would pass it over. The first box is taken as the first note applied, the
    // one at 127.
    const std::vector<notes::Box> notesDrawn = BoxesOf(settled, hue, PresentX(Small), false);
    ASSERT_EQ(notesDrawn.size(), 2u);
    const notes::Box& loud = notesDrawn[0];
    const notes::Box& soft = notesDrawn[1];
    EXPECT_GT(Sum(loud.colour), Sum(soft.colour) * 5 / 4);
    EXPECT_GT(loud.h, soft.h);
}

// Sixteen parts on 1280x720: each a lane of its own, with its instrument's name and its own
// colour, the tall ranges in taller lanes, the drums last with a row for each kind.
TEST(RollPicture, SixteenPartsEachGetALabelledLaneAsTallAsTheirRangeAsks) {
    const notes::Screen hd{1280, 720, 1.0};
    notes::NoteRoll roll;
    for (int c = 0; c < 16; ++c) {
        // Programs run 1, 9, 17 and so on to 121, one from each General MIDI family of eight, so
        // the names differ.
        roll.Apply(Message(static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(c * 8 + 1), 0), 0);
    }
    // Index 3 already has 3 * 8 + 1 = 25; the next line moves index 4 from 33 to 25, so that the
    // two share a name.
    roll.Apply(Message(0xC3, 25, 0), 0); // two parts on one instrument
    roll.Apply(Message(0xC4, 25, 0), 0);
    for (int c = 0; c < 16; ++c) {
        const auto on = static_cast<uint8_t>(0x90 | c);
        // Index 9 is General MIDI's percussion channel, where the key picks an instrument: 36 a
        // bass drum, 38 a snare, 42 a closed hi-hat.
        if (c == 9) {
            for (uint8_t key : {36, 38, 42}) {
                roll.Apply(Message(on, key, 100), Second);
            }
            continue;
        }
        // Channel 1 spans four octaves; the rest an octave each.
        roll.Apply(Message(on, c == 0 ? 36 : 60, 100), Second);
        roll.Apply(Message(on, c == 0 ? 84 : 72, 100), Second);
    }
    const notes::Picture p = notes::PaintRoll(roll, hd, 2 * Second);
    std::vector<const notes::Label*> lanes;
    for (int c = 0; c < 16; ++c) {
        if (c != 9) {
            std::string name =
                notes::ProgramName(static_cast<uint8_t>(c == 3 || c == 4 ? 25 : c * 8 + 1));
            if (c == 3 || c == 4) {
                name += " (channel " + std::to_string(c + 1) + ")";
            }
            const notes::Label* label = Find(p, name);
            ASSERT_NE(label, nullptr) << name;
            lanes.push_back(label);
        }
    }
    for (std::size_t i = 1; i < lanes.size(); ++i) {
        EXPECT_GE(lanes[i]->y - lanes[i - 1]->y, lanes[i]->pixels * 3 / 2)
            << lanes[i]->text << " has room for its label";
    }
    // The step between neighbouring labels stands for the height of the upper lane: keys 36 to 84
    // in the first, 60 to 72 in the second.
    const int wide = lanes[1]->y - lanes[0]->y, narrow = lanes[2]->y - lanes[1]->y;
    EXPECT_GT(wide, narrow * 3 / 2) << "four octaves get more room than one";
    const notes::Label* kick = Find(p, "Bass drum");
    const notes::Label* snare = Find(p, "Snare");
    const notes::Label* hats = Find(p, "Hats, cymbals");
    ASSERT_TRUE(kick && snare && hats);
    EXPECT_EQ(Find(p, "Toms"), nullptr) << "a row only for the kinds struck";
    EXPECT_GT(kick->y, lanes.back()->y);
    EXPECT_LT(kick->y, snare->y);
    EXPECT_LT(snare->y, hats->y);
    EXPECT_LT(hats->y, hd.height);
    for (int a = 0; a < 16; ++a) {
        for (int b = a + 1; b < 16; ++b) {
            EXPECT_FALSE(SameColour(notes::ChannelColour(a), notes::ChannelColour(b))) << a << b;
        }
    }
    // Programs count from 0 as in the MIDI byte, so these are the instruments that General MIDI
    // lists as 1, 34 and 128.
    EXPECT_STREQ(notes::ProgramName(0), "Acoustic Grand Piano");
    EXPECT_STREQ(notes::ProgramName(33), "Fingered Bass");
    EXPECT_STREQ(notes::ProgramName(127), "Gunshot");
}

TEST(RollPicture, AChannelKeepsItsColourWhenItChangesInstrument) {
    notes::NoteRoll roll;
    roll.Apply(Message(0xC2, 0, 0), 0);
    roll.Apply(Message(0x92, 60, 100), Second);
    roll.Apply(Message(0xC2, 40, 0), 2 * Second);
    roll.Apply(Message(0x92, 62, 100), 2 * Second);
    const notes::Picture p = notes::PaintRoll(roll, Small, 3 * Second);
    EXPECT_EQ(BoxesOf(p, notes::ChannelColour(2), PresentX(Small), false).size(), 2u);
    EXPECT_NE(Find(p, "Violin"), nullptr) << "the lane is named by what it plays now";
}

TEST(RollPicture, BarAndBeatLinesFollowTheSongsTempoAndMeter) {
    notes::NoteRoll roll;
    note_feed::ClockReading clock;
    // A clock reading ties a frame to the moment it is heard. With frame left at 0 and 1000 frames
    // a second, frame n is heard n milliseconds after 100 s.
    clock.heardNanos = 100 * Second;
    clock.sampleRate = 1000;
    note_feed::SongReading song;
    song.serial = 1;
    song.state = note_feed::SongState::Playing;
    song.bpm = 120; // a beat each half second
    song.beatsPerBar = 3;
    song.clocksPerBeat = 24;
    roll.SetSong(song, clock);
    roll.Apply(Message(0x90, 60, 100), 100 * Second);
    // At 106 s the screen shows from 100 s: beats at 100, 100.5, ... 106, a bar each 1.5 s.
    const int64_t now = 106 * Second;
    const notes::Picture p = notes::PaintRoll(roll, Small, now);
    std::vector<notes::Box> lines;
    for (const notes::Box& b : p.boxes) {
        // Beat lines are told from notes by their shape, tall and at most two pixels wide. The
        // bound on x drops the line for 106 s, which falls on the present, and leaves the twelve
        // beats from 100 to 105.5 s.
        if (b.h > Height / 2 && b.w <= 2 && b.x < PresentX(Small) - 1) {
            lines.push_back(b);
        }
    }
    ASSERT_EQ(lines.size(), 12u) << "beats from 100 s on, the present excluded";
    // That is 770 / 6, about 128.3 pixels a second, so beat 3 belongs at 192.5; the tolerance of
    // 1.5 takes in rounding to whole pixels.
    const double perSecond = PresentX(Small) / 6.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].x, i * perSecond / 2, 1.5) << i;
        EXPECT_EQ(lines[i].w, i % 3 == 0 ? 2 : 1) << "bar lines stand out, beat " << i;
    }
    // A change of tempo holds from its frame on.
    song.bpm = 60;
    song.tempoFrame = 3000; // heard at 103 s
    // The serial is unchanged, so the same song goes on: the stretch at 120 stays, and a second
    // one is added from 100 s + 3000 / 1000 s = 103 s.
    roll.SetSong(song, clock);
    ASSERT_EQ(roll.Beats().size(), 2u);
    EXPECT_EQ(roll.Beats()[1].start, 103 * Second);
    EXPECT_EQ(roll.Beats()[1].beatNanos, Second);
}

TEST(RollPicture, TheTitleShowsFromTheFirstSoundThenALineSaysWhatPlaysAndTheWholeFades) {
    notes::NoteRoll roll;
    note_feed::ClockReading clock;
    clock.frame = 0;
    clock.heardNanos = 100 * Second;
    clock.sampleRate = 1000; // a frame a millisecond
    note_feed::SongReading song;
    song.serial = 1;
    song.state = note_feed::SongState::Playing;
    song.startFrame = 1000;        // heard at 101 s
    song.lengthFrames = 3 * 60000; // three minutes
    song.name = "Harbour Lights";
    song.place = 2;
    song.count = 3;
    roll.SetSong(song, clock);
    // A lead-in of two and a quarter seconds before the first note.
    roll.Apply(Message(0x90, 60, 127), 103 * Second + Second / 4);
    // The name appears on the plate and later in the small line, so only a label at TitlePixels
    // counts as the plate.
    const auto plate = [&](int64_t now) {
        const notes::Picture p = notes::PaintRoll(roll, Small, now);
        const notes::Label* title = Find(p, "Harbour Lights");
        return title != nullptr && title->pixels == notes::TitlePixels;
    };
    EXPECT_FALSE(plate(102 * Second)) << "not during the lead-in";
    EXPECT_TRUE(plate(103 * Second + Second / 4));
    // The first note is heard at 103.25 s, so four seconds run to 107.25 s: 107 s lies within them
    // and 107.5 s does not.
    EXPECT_TRUE(plate(107 * Second)) << "four seconds from the first sound";
    EXPECT_FALSE(plate(107 * Second + Second / 2));
    const notes::Picture after = notes::PaintRoll(roll, Small, 108 * Second);
    const notes::Label* small = Find(after, "Harbour Lights");
    ASSERT_NE(small, nullptr);
    EXPECT_LT(small->pixels, notes::TitlePixels);
    // The time runs from startFrame, not from the first note: 108 s less 101 s is 0:07, and 180000
    // frames at 1000 a second are 3:00.
    EXPECT_NE(Find(after, "2 of 3    0:07 / 3:00"), nullptr) << "place and time, out of the way";

    song.state = note_feed::SongState::Ended;
    song.endFrame = 8000; // heard at 108 s
    roll.SetSong(song, clock);
    // At 107 s the end frame is not yet heard, so the song is painted undimmed although its state
    // is already Ended.
    const double playing = Covered(notes::PaintRoll(roll, Small, 107 * Second));
    const notes::Picture fading = notes::PaintRoll(roll, Small, 109 * Second);
    const notes::Picture faded = notes::PaintRoll(roll, Small, 110 * Second);
    EXPECT_GT(playing, 0.0);
    const std::vector<notes::Box> note =
        BoxesOf(fading, notes::ChannelColour(0), PresentX(Small), false);
    ASSERT_FALSE(note.empty());
    EXPECT_LT(Sum(note.back().colour), Sum(notes::ChannelColour(0)) * 3 / 4);
    // Two seconds after the end, boxes may remain in the picture, but they must be pure black.
    for (const notes::Box& b : faded.boxes) {
        EXPECT_EQ(Sum(b.colour), 0);
    }
}

// At 192 dpi every size doubles, so words are as tall to the eye as at 96.
TEST(RollPicture, SizesFollowTheScreensDpi) {
    notes::NoteRoll roll;
    roll.Apply(Message(0xC0, 0, 0), 0);
    roll.Apply(Message(0x90, 60, 100), Second);
    const notes::Screen hd{1920, 1080, 1.0}, hiDpi{3840, 2160, 2.0};
    const notes::Picture once = notes::PaintRoll(roll, hd, 2 * Second);
    const notes::Label* one = Find(once, "Acoustic Grand Piano");
    const notes::Picture twice = notes::PaintRoll(roll, hiDpi, 2 * Second);
    const notes::Label* two = Find(twice, "Acoustic Grand Piano");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(two->pixels, 2 * one->pixels);

    // The scale is the Xft.dpi value over 96, so 144 gives 1.5. It is held between 0.5 and 4: 9600
    // would be 100 and becomes 4, and 10 would be about 0.1 and becomes 0.5. A value that is not a
    // bare number, or a longer name such as Xft.dpiX, leaves the scale at 1.
    struct Case {
        const char* resources;
        double scale;
    } cases[] = {
        {"Xft.dpi:\t192\n", 2.0},  {"Xcursor.size:\t24\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {"Xft.dpi: 96", 1.0},      {"", 1.0},
        {"Xft.dpi:\tlots\n", 1.0}, {"Xft.dpi:\t120 dots\n", 1.0},
        {"Xft.dpi:\t9600\n", 4.0}, {"Xft.dpi:\t10\n", 0.5},
        {"Xft.dpiX:\t192\n", 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(notes::ScaleFromResources(c.resources), c.scale) << c.resources;
    }
}

TEST(RollPicture, AMessageIsBrokenIntoLinesThatFitTheScreen) {
    const notes::Screen narrow{640, 480, 1.0};
    const std::string detail =
        "Kadenzo Notes draws the notes that the Kadenzo saver plays; started alone, it has none "
        "to draw, and a-word-far-too-long-to-fit-on-any-one-line-of-a-narrow-screen-at-all-here";
    const notes::Picture p = notes::PaintMessage("No note feed", detail, narrow);
    ASSERT_GT(p.labels.size(), 2u);
    std::string rejoined;
    for (const notes::Label& l : p.labels) {
        EXPECT_LE(notes::TextWidthBound(l.text, l.pixels), narrow.width) << l.text;
        EXPECT_GT(l.y, 0);
        EXPECT_LT(l.y, narrow.height);
        if (&l != &p.labels.front()) {
            rejoined += l.text;
        }
    }
    std::string unspaced = detail;
    // Breaking drops the space at a line's end and splits an overlong word where there was none,
    // so both texts are compared without spaces. A hyphen added at a split would show as a
    // difference.
    std::erase(unspaced, ' ');
    std::erase(rejoined, ' ');
    EXPECT_EQ(rejoined, unspaced) << "nothing is lost in the breaking";

    // A song's name of the longest kind stays within a narrow monitor, on its plate and after.
    notes::NoteRoll roll;
    note_feed::ClockReading clock;
    clock.heardNanos = Second;
    clock.sampleRate = 1000;
    note_feed::SongReading song;
    song.serial = 1;
    song.state = note_feed::SongState::Playing;
    song.name = std::string(note_feed::NameSize - 1, 'W');
    song.place = 12;
    song.count = 698;
    song.lengthFrames = 3600 * 1000;
    roll.SetSong(song, clock);
    roll.Apply(Message(0x90, 60, 100), Second);
    // One second after the first note the plate is up; nine seconds after it the small line has
    // taken over.
    for (int64_t at : {2 * Second, 10 * Second}) {
        for (const notes::Label& l : notes::PaintRoll(roll, narrow, at).labels) {
            const int width = notes::TextWidthBound(l.text, l.pixels);
            // What x means depends on the alignment: a label 200 wide at x 320 spans 320 to 520
            // aligned left, 220 to 420 centred and 120 to 320 otherwise.
            const int left = l.align == notes::Align::Left     ? l.x
                             : l.align == notes::Align::Centre ? l.x - width / 2
                                                               : l.x - width;
            EXPECT_GE(left, 0) << l.text << " at " << at;
            EXPECT_LE(left + width, narrow.width) << l.text << " at " << at;
        }
    }
}

TEST(RollPicture, AReaderThatJoinsLateDrawsTheNotesStillSounding) {
    note_feed::TableReading table;
    table.program[0] = 48;
    table.velocity[0][62] = 90;
    table.onFrame[0][62] = 500;
    note_feed::ClockReading clock;
    clock.frame = 1000;
    clock.heardNanos = 50 * Second;
    clock.sampleRate = 1000;
    notes::NoteRoll roll;
    roll.Join(table, clock);
    ASSERT_EQ(roll.Notes().size(), 1u);
    // Frame 500 lies 500 frames before the clock's frame 1000, which is half a second, so the note
    // began that long before 50 s.
    EXPECT_EQ(roll.Notes()[0].on, 49 * Second + Second / 2);
    EXPECT_EQ(roll.Notes()[0].program, 48);
    EXPECT_EQ(roll.Notes()[0].off, 0);
}

TEST(FeedSource, WithoutAFeedOrWithAnotherVersionItSaysWhyAndReadsNothing) {
    ::unsetenv(note_feed::EnvironmentName);
    notes::FeedSource none = notes::FeedSource::FromEnvironment();
    EXPECT_EQ(none.Reader(), nullptr);
    EXPECT_NE(none.Problem().find("started alone"), std::string::npos) << none.Problem();

    // The process number keeps test programs that run at once apart, and O_EXCL makes creation
    // fail if the name is already taken.
    const std::string name =
        std::string(note_feed::NamePrefix) + "tools-test-" + std::to_string(::getpid());
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // A new shared memory object is empty; this gives it the block's size, filled with zeros, so
    // fields not written below read as 0.
    ASSERT_EQ(::ftruncate(fd, sizeof(note_feed::Block)), 0);
    void* memory =
        ::mmap(nullptr, sizeof(note_feed::Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(memory, MAP_FAILED);
    auto* block = static_cast<note_feed::Block*>(memory);
    // Size and magic are right, so the version alone has to make the reader refuse this block.
    block->version = note_feed::Version + 1;
    block->size = sizeof(note_feed::Block);
    block->magic.store(note_feed::Magic);
    ::setenv(note_feed::EnvironmentName, name.c_str(), 1);
    notes::FeedSource other = notes::FeedSource::FromEnvironment();
    EXPECT_EQ(other.Reader(), nullptr);
    EXPECT_NE(other.Problem().find("another version"), std::string::npos) << other.Problem();

    block->version = note_feed::Version;
    notes::FeedSource fit = notes::FeedSource::Open(name);
    EXPECT_NE(fit.Reader(), nullptr) << fit.Problem();

    // Without the name, a companion of a copy of the saver that does not play finds the feed of
    // the copy on its own Windows root, and no other.
    ::unsetenv(note_feed::EnvironmentName);
    const std::string root = "/tmp/kadenzo-notes-tools-test-root." + std::to_string(::getpid());
    // At most RootSize - 1 bytes are copied and the last byte is still 0 from ftruncate, so the
    // text is terminated at any length.
    std::strncpy(block->root, root.c_str(), note_feed::RootSize - 1);
    EXPECT_NE(notes::FeedSource::ForRoot(root).Reader(), nullptr);
    // This root begins with the whole of the block's root, so comparing only that many characters
    // would wrongly match.
    EXPECT_EQ(notes::FeedSource::ForRoot(root + "-other").Reader(), nullptr);

    notes::FeedSource gone = notes::FeedSource::Open(name + ".gone");
    EXPECT_EQ(gone.Reader(), nullptr);
    EXPECT_FALSE(gone.Problem().empty());
    ::unsetenv(note_feed::EnvironmentName);
    ::munmap(memory, sizeof(note_feed::Block));
    ::shm_unlink(name.c_str());
}

// A name is only a hint: a block that others may write (or that is not this user's) is not read,
// so that a block planted at a name the companion looks for shows nothing.
TEST(FeedSource, ABlockThatIsNotTheUsersOwnIsNotRead) {
    const std::string name =
        std::string(note_feed::NamePrefix) + "tools-test-open." + std::to_string(::getpid());
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, sizeof(note_feed::Block)), 0);
    void* memory =
        ::mmap(nullptr, sizeof(note_feed::Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* block = static_cast<note_feed::Block*>(memory);
    block->version = note_feed::Version;
    block->size = sizeof(note_feed::Block);
    block->magic.store(note_feed::Magic);
    // With mode 0600 the block is read, so the refusal below can come only from the change of
    // mode.
    EXPECT_NE(notes::FeedSource::Open(name).Reader(), nullptr);
    // fchmod sets exactly these bits, whereas the umask would cut down a mode given to shm_open
    // and could leave others without write access.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    notes::FeedSource open = notes::FeedSource::Open(name);
    EXPECT_EQ(open.Reader(), nullptr);
    EXPECT_NE(open.Problem().find("not this user's own"), std::string::npos) << open.Problem();
    ::close(fd);
    ::munmap(memory, sizeof(note_feed::Block));
    ::shm_unlink(name.c_str());
}

} // namespace
