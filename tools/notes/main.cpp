// kadenzo-notes: "Kadenzo Notes", the companion screen saver that shows the notes the Kadenzo
// saver plays, in step with the sound. It follows the note feed that the saver's music driver
// names in $KADENZO_NOTE_FEED and draws a piano roll (roll_picture.h) on a window over every
// monitor until the user touches the keyboard or the mouse, or until the program that started it
// ends. Started with $XSCREENSAVER_WINDOW, as the saver starts it (in its own full-screen window,
// or in a saver framework's), it draws in that window instead and leaves the input to the
// window's owner, which ends it. Started with $KADENZO_PICTURE_FEED (on a Wayland session), it
// draws into that feed, and the saver shows it on every output. Started without a note feed it
// keeps looking for one (a copy of the saver that does not play finds the feed of the copy that
// does, which may start later), and meanwhile says so on the screen and draws nothing else.
// Sizes follow the desktop's Xft.dpi.
//
// With $KADENZO_NOTES_FRAME_LOG set to a file, it writes one line per frame: the moment the frame
// was on the screen and the moments each note that first shows in it was heard, all in
// nanoseconds of CLOCK_MONOTONIC (bench/notes_sync_bench.sh compares them with the sound).
#include "feed_source.h"
#include "note_roll.h"
#include "roll_picture.h"
#include "x11_painter.h"

// After the notes' own headers: the names X11 makes macros of would spoil them.
#include "companion_run.h"
#include "window_monitors.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr double FrameSeconds = 1.0 / 60;
// A companion without a feed looks again this often, and says there is none only once it has
// looked this long: the saver copy that plays may start a moment after ours.
constexpr int64_t LookAgainNanos = notes::NanosPerSecond;
constexpr int64_t QuietLookingNanos = 3 * notes::NanosPerSecond;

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
    Show() : started_(MonotonicNanos()) {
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

    // The picture of this moment: the same on each monitor the window covers, each at `scale`.
    notes::Picture Paint(const std::vector<companion::Area>& areas, double scale) {
        frameNow_ = MonotonicNanos();
        if ((!source_ || source_->Reader() == nullptr) && frameNow_ >= nextLook_) {
            source_.emplace(notes::FeedSource::FromEnvironment());
            nextLook_ = frameNow_ + LookAgainNanos;
        }
        note_feed::Reader* reader = source_->Reader();
        if (reader != nullptr) {
            roll_.Follow(*reader, frameNow_);
        }
        notes::Picture whole;
        for (const companion::Area& area : areas) {
            const notes::Screen screen{area.width, area.height, scale};
            notes::Picture part;
            if (reader == nullptr) {
                if (frameNow_ - started_ >= QuietLookingNanos) {
                    part = notes::PaintMessage("No note feed", source_->Problem(), screen);
                }
            } else if (roll_.Song().serial != 0 || !roll_.Notes().empty()) {
                part = notes::PaintRoll(roll_, screen, frameNow_);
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
    std::optional<notes::FeedSource> source_;
    int64_t started_;
    int64_t nextLook_ = 0;
    notes::NoteRoll roll_;
    FILE* log_ = nullptr;
    int64_t frameNow_ = 0;
    int64_t logged_ = 0;
};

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
        if (!painter_) {
            painter_ =
                std::make_unique<notes::XPainter>(fl_display, fl_visual->visual, fl_colormap);
            scale_ = painter_->Scale();
        }
        // FLTK draws a double-buffered window into its back buffer, which fl_window names now.
        painter_->Draw(fl_window, fl_gc, show_.Paint(areas_, scale_), w(), h());
    }

  private:
    Show show_;
    std::unique_ptr<notes::XPainter> painter_;
    double scale_ = 1.0;
    std::vector<companion::Area> areas_;
    std::pair<int, int> areasFor_{-1, -1}; // the size areas_ was found for
};

// The roll in a saver framework's window (hosted_picture.h), as the star field draws there.
class HostedRoll : public companion::HostedPicture {
  public:
    HostedRoll(Display* display, Window window) : HostedPicture(display, window) {}

  protected:
    void Layout(const std::vector<companion::Area>& areas) override { areas_ = areas; }

    void Draw(Pixmap pixmap) override {
        if (!painter_) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display_, window_, &attributes);
            painter_ =
                std::make_unique<notes::XPainter>(display_, attributes.visual, attributes.colormap);
            scale_ = painter_->Scale();
        }
        painter_->Draw(pixmap, gc_, show_.Paint(areas_, scale_), Width(), Height());
    }

    void Copied() override {
        XSync(display_, False);
        show_.Shown();
    }

  private:
    Show show_;
    std::unique_ptr<notes::XPainter> painter_;
    double scale_ = 1.0;
    std::vector<companion::Area> areas_;
};

// The roll in the saver's picture feed (fed_picture.h), drawn in plain pixels with the same
// shapes and a FreeType font of each size the picture asks for. The feed tells no output scale,
// so it draws at 96 dpi's sizes.
class FedRoll : public companion::FedPicture {
  public:
    void Layout(const std::vector<companion::Area>& areas) override { areas_ = areas; }

    void Draw(companion::Painter& painter, int, int) override {
        const notes::Picture picture = show_.Paint(areas_, 1.0);
        for (const notes::Box& box : picture.boxes) {
            painter.Fill({box.x, box.y, box.w, box.h}, Colour(box.colour));
        }
        for (const notes::Label& label : picture.labels) {
            companion::PixelFont* font = Font(label.pixels);
            if (font == nullptr) {
                continue;
            }
            const int width = font->Width(label.text);
            int x = label.x;
            if (label.align == notes::Align::Centre) {
                x -= width / 2;
            } else if (label.align == notes::Align::Right) {
                x -= width;
            }
            if (label.backed) {
                const int margin = std::max(2, label.pixels / 3);
                painter.Fill({x - margin, label.y - font->Ascent() - margin / 2, width + 2 * margin,
                              font->Ascent() + font->Descent() + margin},
                             0);
            }
            painter.Text(*font, x, label.y, label.text, Colour(label.colour));
        }
    }

    void Published() override { show_.Shown(); }

  private:
    static uint32_t Colour(notes::Rgb c) { return companion::Painter::Rgb(c.red, c.green, c.blue); }

    companion::PixelFont* Font(int pixels) {
        auto found = fonts_.find(pixels);
        if (found == fonts_.end()) {
            found = fonts_.emplace(pixels, companion::PixelFont::Load(pixels)).first;
        }
        return found->second.get();
    }

    Show show_;
    std::vector<companion::Area> areas_;
    std::map<int, std::unique_ptr<companion::PixelFont>> fonts_;
};

} // namespace

int main(int argc, char** argv) {
    return companion::RunCompanion<RollWindow, HostedRoll, FedRoll>(argc, argv, Names,
                                                                    FrameSeconds);
}
