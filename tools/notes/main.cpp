// kadenzo-notes: "Kadenzo Notes", the companion screen saver that shows the notes the Kadenzo
// saver plays, in step with the sound. It follows the note feed that the saver's music driver
// names in $KADENZO_NOTE_FEED and draws a piano roll (roll_picture.h) on a window over every
// monitor until the user touches the keyboard or the mouse, or until the program that started it
// ends. Started with $XSCREENSAVER_WINDOW, as the saver starts it (in its own full-screen window,
// or in a saver framework's), it draws in that window instead and leaves the input to the
// window's owner, which ends it. Started with $KADENZO_PICTURE_FEED (on a Wayland session), it
// draws into that feed, and the saver shows it on every output. Started without a note feed it
// says so on the screen and draws nothing else.
//
// With $KADENZO_NOTES_FRAME_LOG set to a file, it writes one line per frame: the moment the frame
// was on the screen and the moments each note that first shows in it was heard, all in
// nanoseconds of CLOCK_MONOTONIC (bench/notes_sync_bench.sh compares them with the sound).
#include "feed_source.h"
#include "note_roll.h"
#include "roll_picture.h"

// After the notes' own headers: the names X11 makes macros of would spoil them.
#include "companion_run.h"
#include "window_monitors.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr double FrameSeconds = 1.0 / 60;

// The names window managers know our window by (documented in the README and the man page).
constexpr companion::Names Names{
    "kadenzo-notes", "Kadenzo Notes", "Kadenzo-notes",
    "usage: kadenzo-notes -s\n"
    "Kadenzo Notes, a companion screen saver: with -s (or /s) it draws the\n"
    "notes the Kadenzo saver plays on the whole screen until a key, a mouse\n"
    "button or a mouse movement. It has no settings.\n"};
int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * notes::NanosPerSecond + now.tv_nsec;
}

// The music as the feed tells it, and the frame log.
class Show {
  public:
    Show() : source_(notes::FeedSource::FromEnvironment()) {
        if (const char* path = std::getenv("KADENZO_NOTES_FRAME_LOG"); path != nullptr && *path) {
            log_ = std::fopen(path, "w");
        }
    }
    ~Show() {
        if (log_ != nullptr) {
            std::fclose(log_);
        }
    }
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // The picture of this moment: the same on each monitor the window covers.
    notes::Picture Paint(const std::vector<companion::Area>& areas) {
        frameNow_ = MonotonicNanos();
        note_feed::Reader* reader = source_.Reader();
        if (reader != nullptr) {
            roll_.Follow(*reader, frameNow_);
        }
        notes::Picture whole;
        for (const companion::Area& area : areas) {
            notes::Picture part;
            if (reader == nullptr) {
                part =
                    notes::PaintMessage("No note feed", source_.Problem(), area.width, area.height);
            } else if (roll_.Song().serial != 0 || !roll_.Notes().empty()) {
                part = notes::PaintRoll(roll_, area.width, area.height, frameNow_);
            } // else the saver has not started a song yet: nothing to show, and nothing shown
            for (notes::Box& box : part.boxes) {
                box.x += area.x;
                box.y += area.y;
                whole.boxes.push_back(box);
            }
            for (notes::Label& label : part.labels) {
                label.x += area.x;
                label.y += area.y;
                whole.labels.push_back(std::move(label));
            }
        }
        return whole;
    }

    // After the frame is on the screen.
    void Shown() {
        if (log_ == nullptr) {
            return;
        }
        std::fprintf(log_, "%lld", static_cast<long long>(MonotonicNanos()));
        for (const notes::Note& note : roll_.Notes()) {
            if (note.on > logged_ && note.on <= frameNow_) {
                std::fprintf(log_, " %lld", static_cast<long long>(note.on));
            }
        }
        std::fputc('\n', log_);
        logged_ = frameNow_;
    }

  private:
    notes::FeedSource source_;
    notes::NoteRoll roll_;
    FILE* log_ = nullptr;
    int64_t frameNow_ = 0;
    int64_t logged_ = 0;
};

Fl_Color FlColour(notes::Rgb c) {
    return fl_rgb_color(c.red, c.green, c.blue);
}

void DrawWithFltk(const notes::Picture& picture, int width, int height) {
    fl_color(FL_BLACK);
    fl_rectf(0, 0, width, height);
    for (const notes::Box& box : picture.boxes) {
        fl_color(FlColour(box.colour));
        fl_rectf(box.x, box.y, box.w, box.h);
    }
    for (const notes::Label& label : picture.labels) {
        fl_font(FL_HELVETICA_BOLD, label.size == notes::TextSize::Large ? 32 : 16);
        fl_color(FlColour(label.colour));
        fl_draw(label.text.c_str(), label.x - static_cast<int>(fl_width(label.text.c_str()) / 2),
                label.y);
    }
}

class RollWindow : public companion::CompanionWindow {
  public:
    RollWindow(int x, int y, int w, int h)
        : CompanionWindow(x, y, w, h, Names.title, FrameSeconds) {}

    void flush() override {
        CompanionWindow::flush();
        XSync(fl_display, False);
        show_.Shown();
    }

  protected:
    void draw() override {
        if (areasFor_ != std::make_pair(w(), h())) {
            areas_ = companion::WindowMonitorAreas(fl_display, fl_xid(this), w(), h());
            areasFor_ = {w(), h()};
        }
        DrawWithFltk(show_.Paint(areas_), w(), h());
    }

  private:
    Show show_;
    std::vector<companion::Area> areas_;
    std::pair<int, int> areasFor_{-1, -1}; // the size areas_ was found for
};

// The roll in a saver framework's window (hosted_picture.h), as the star field draws there.
class HostedRoll : public companion::HostedPicture {
  public:
    HostedRoll(Display* display, Window window) : HostedPicture(display, window) {
        small_ = LoadFont({"-*-helvetica-bold-r-normal--17-*-*-*-*-*-*-*", "fixed"});
        large_ = LoadFont({"-*-helvetica-bold-r-normal--34-*-*-*-*-*-*-*",
                           "-*-*-bold-r-normal--34-*-*-*-*-*-*-*", "fixed"});
    }

    ~HostedRoll() override {
        for (XFontStruct* font : {small_, large_}) {
            if (font != nullptr) {
                XFreeFont(display_, font);
            }
        }
    }

  protected:
    void Layout(const std::vector<companion::Area>& areas) override { areas_ = areas; }

    void Draw(Pixmap pixmap) override {
        const notes::Picture picture = show_.Paint(areas_);
        XSetForeground(display_, gc_, Pixel(0, 0, 0));
        XFillRectangle(display_, pixmap, gc_, 0, 0, static_cast<unsigned>(Width()),
                       static_cast<unsigned>(Height()));
        for (const notes::Box& box : picture.boxes) {
            XSetForeground(display_, gc_, Colour(box.colour));
            XFillRectangle(display_, pixmap, gc_, box.x, box.y, static_cast<unsigned>(box.w),
                           static_cast<unsigned>(box.h));
        }
        for (const notes::Label& label : picture.labels) {
            XFontStruct* font = label.size == notes::TextSize::Large ? large_ : small_;
            if (font == nullptr) {
                continue;
            }
            const int length = static_cast<int>(label.text.size());
            XSetFont(display_, gc_, font->fid);
            XSetForeground(display_, gc_, Colour(label.colour));
            XDrawString(display_, pixmap, gc_,
                        label.x - XTextWidth(font, label.text.c_str(), length) / 2, label.y,
                        label.text.c_str(), length);
        }
    }

    void Copied() override {
        XSync(display_, False);
        show_.Shown();
    }

  private:
    XFontStruct* LoadFont(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (XFontStruct* font = XLoadQueryFont(display_, name)) {
                return font;
            }
        }
        return nullptr;
    }

    unsigned long Colour(notes::Rgb c) const { return Pixel(c.red, c.green, c.blue); }

    Show show_;
    std::vector<companion::Area> areas_;
    XFontStruct* small_ = nullptr;
    XFontStruct* large_ = nullptr;
};

// The roll in the saver's picture feed (fed_picture.h), drawn in plain pixels with the same
// shapes and a FreeType font of the same size as the window's.
class FedRoll : public companion::FedPicture {
  public:
    FedRoll() : small_(companion::PixelFont::Load(16)), large_(companion::PixelFont::Load(32)) {}

    void Layout(const std::vector<companion::Area>& areas) override { areas_ = areas; }

    void Draw(companion::Painter& painter, int, int) override {
        const notes::Picture picture = show_.Paint(areas_);
        for (const notes::Box& box : picture.boxes) {
            painter.Fill({box.x, box.y, box.w, box.h}, Colour(box.colour));
        }
        for (const notes::Label& label : picture.labels) {
            companion::PixelFont* font =
                (label.size == notes::TextSize::Large ? large_ : small_).get();
            if (font != nullptr) {
                painter.Text(*font, label.x - font->Width(label.text) / 2, label.y, label.text,
                             Colour(label.colour));
            }
        }
    }

    void Published() override { show_.Shown(); }

  private:
    static uint32_t Colour(notes::Rgb c) { return companion::Painter::Rgb(c.red, c.green, c.blue); }

    Show show_;
    std::vector<companion::Area> areas_;
    std::unique_ptr<companion::PixelFont> small_, large_;
};

} // namespace

int main(int argc, char** argv) {
    return companion::RunCompanion<RollWindow, HostedRoll, FedRoll>(argc, argv, Names,
                                                                    FrameSeconds);
}
