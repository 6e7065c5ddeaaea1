// kadenzo-companion: the companion screen saver that ships with Kadenzo. It flies through a
// field of stars, out of the middle of each monitor, on a window over every monitor until the user
// touches the keyboard or the mouse, or until the program that started it ends. Started with
// $XSCREENSAVER_WINDOW, as the saver starts it (in its own full-screen window, or in a saver
// framework's), it draws in that window instead and leaves the input to the window's owner,
// which ends it; started with $KADENZO_PICTURE_FEED (on a Wayland session), it draws into that
// feed, and the saver shows it on every output.
#include "companion_run.h"
#include "monitor_sky.h"
#include "window_monitors.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

namespace {

constexpr double FrameSeconds = 1.0 / 30;
constexpr std::size_t StarCount = 400;

// The names window managers know our window by (documented in the README and the man page).
constexpr companion::Names Names{
    "kadenzo-companion", "Kadenzo Starfield", "Kadenzo-companion",
    "usage: kadenzo-companion -s\n"
    "Kadenzo Starfield, a companion screen saver: with -s (or /s) it draws a\n"
    "star field on the whole screen until a key, a mouse button or a mouse\n"
    "movement. It has no settings.\n"};

void DrawSky(const companion::MonitorSky& sky, int width, int height) {
    fl_color(FL_BLACK);
    fl_rectf(0, 0, width, height);
    for (const companion::Dot& dot : sky.Project()) {
        fl_color(fl_rgb_color(dot.brightness, dot.brightness,
                              static_cast<uchar>(std::min(255, dot.brightness + 30))));
        fl_rectf(dot.x, dot.y, dot.size, dot.size);
    }
}

class SkyWindow : public companion::CompanionWindow {
  public:
    SkyWindow(int x, int y, int w, int h)
        : CompanionWindow(x, y, w, h, Names.title, FrameSeconds), sky_(StarCount) {
        sky_.SetAreas({{0, 0, w, h}});
    }

    void NextFrame() override {
        sky_.Advance(static_cast<float>(FrameSeconds));
        redraw();
    }

    void resize(int x, int y, int w, int h) override {
        CompanionWindow::resize(x, y, w, h);
        layoutStale_ = true;
    }

  protected:
    void draw() override {
        if (layoutStale_ && shown()) {
            sky_.SetAreas(companion::WindowMonitorAreas(fl_display, fl_xid(this), w(), h()));
            layoutStale_ = false;
        }
        DrawSky(sky_, w(), h());
    }

  private:
    companion::MonitorSky sky_;
    bool layoutStale_ = true;
};

// The sky in a saver framework's window, or the saver's own (hosted_picture.h). A frame changes
// only where stars were and are, so only those are drawn: the stars of the last frame put out,
// those of this one put in.
class HostedSky : public companion::HostedPicture {
  public:
    HostedSky(Display* display, Window window) : HostedPicture(display, window), sky_(StarCount) {}

  protected:
    void Layout(const std::vector<companion::Area>& areas) override { sky_.SetAreas(areas); }

    void Draw(Pixmap) override {}
    bool DrawsInPlace() const override { return true; }

    void DrawInPlace(Window window, bool whole) override {
        sky_.Advance(static_cast<float>(FrameSeconds));
        if (!whole && !shown_.empty()) {
            XSetForeground(display_, gc_, Pixel(0, 0, 0));
            XFillRectangles(display_, window, gc_, shown_.data(), static_cast<int>(shown_.size()));
        }
        shown_.clear();
        int brightness = -1;
        for (const companion::Dot& dot : sky_.Project()) {
            if (dot.brightness != brightness) {
                brightness = dot.brightness;
                XSetForeground(display_, gc_,
                               Pixel(brightness, brightness, std::min(255, brightness + 30)));
            }
            const XRectangle star{static_cast<short>(dot.x), static_cast<short>(dot.y),
                                  static_cast<unsigned short>(dot.size),
                                  static_cast<unsigned short>(dot.size)};
            XFillRectangles(display_, window, gc_, const_cast<XRectangle*>(&star), 1);
            shown_.push_back(star);
        }
    }

  private:
    companion::MonitorSky sky_;
    std::vector<XRectangle> shown_;
};

// The sky in the saver's picture feed (fed_picture.h): the same stars, drawn in plain pixels.
class FedSky : public companion::FedPicture {
  public:
    FedSky() : sky_(StarCount) {}

    void Layout(const std::vector<companion::Area>& areas) override { sky_.SetAreas(areas); }

    void Draw(companion::Painter& painter, int, int) override {
        sky_.Advance(static_cast<float>(FrameSeconds));
        for (const companion::Dot& dot : sky_.Project()) {
            painter.Fill({dot.x, dot.y, dot.size, dot.size},
                         companion::Painter::Rgb(dot.brightness, dot.brightness,
                                                 std::min(255, dot.brightness + 30)));
        }
    }

  private:
    companion::MonitorSky sky_;
};

} // namespace

int main(int argc, char** argv) {
    return companion::RunCompanion<SkyWindow, HostedSky, FedSky>(argc, argv, Names, FrameSeconds);
}
