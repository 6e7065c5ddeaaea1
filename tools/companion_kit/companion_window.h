// A companion's own window over every monitor, drawn with FLTK: the input that ends it, its
// frame timer and its names for window managers. Each companion draws its picture in draw().
#pragma once

#include "companion_program.h"
#include "frame_pace.h"
#include "input_watch.h"

#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

namespace companion {

class CompanionWindow : public Fl_Double_Window {
  public:
    CompanionWindow(int x, int y, int w, int h, const char* title, double frameSeconds)
        : Fl_Double_Window(x, y, w, h, title), pace_(frameSeconds) {}

    // What changes from one frame to the next; then the window is drawn again.
    virtual void NextFrame() { redraw(); }

    // The frame timer's next wait: the frame time, doubled on battery; while the monitor is
    // off, no frame is drawn and the monitor is asked again after a while.
    double NextWait() {
        return pace_.ShouldDraw(fl_display) ? (NextFrame(), pace_.FrameSeconds())
                                            : FramePace::DarkCheckSeconds;
    }

  protected:
    int handle(int event) override;

  private:
    int End(Input input, int x = 0, int y = 0);

    FramePace pace_;
    InputWatch watch_;
};

// Opens FLTK's display, saying so and ending the program when it cannot.
void OpenFltkDisplay();

// Shows the window borderless over every monitor under the companion's names, without a
// pointer, and runs its frames until input, a signal or the saver's end closes it.
int RunFullScreen(CompanionWindow& window, const Names& names);

} // namespace companion
