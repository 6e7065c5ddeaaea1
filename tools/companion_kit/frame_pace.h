// How often a companion draws, and whether it draws at all. On battery (UPower's OnBattery on the
// system bus) our companions draw at half their frame rate: a saver that runs all night on a
// laptop should not spend its battery on stars. While the monitor is off (DPMS on X) nobody sees
// the picture, so nothing is drawn; the companion looks again now and then, and draws at once
// when the monitor is back.
//
// The bus is watched on a thread of its own, each call with a deadline, so the loop that draws
// and watches the input never waits for it. No system bus, or no UPower on it: mains power.
#pragma once

#include <atomic>
#include <memory>

// Xlib's display, without Xlib's macros in every file that includes this one.
typedef struct _XDisplay Display;

namespace companion {

class FramePace {
  public:
    // Starts the watch on the battery.
    explicit FramePace(double frameSeconds);
    ~FramePace();
    FramePace(const FramePace&) = delete;
    FramePace& operator=(const FramePace&) = delete;

    // The time from one frame to the next now: twice the frame time on battery.
    double FrameSeconds() const;
    bool OnBattery() const { return onBattery_->load(std::memory_order_relaxed); }
    // Whether to draw this frame on `display` (null: no monitor to ask, always). DPMS is asked
    // at most every DarkCheckSeconds; while dark the answer is no.
    bool ShouldDraw(Display* display);
    // How long to wait before asking again while the monitor is dark.
    static constexpr double DarkCheckSeconds = 0.5;

  private:
    double frameSeconds_;
    std::shared_ptr<std::atomic<bool>> onBattery_; // shared with the watch's thread
    struct Watch;
    std::unique_ptr<Watch> watch_;
    bool dark_ = false;
    double lastAsked_ = -1e9; // monotonic seconds
};

} // namespace companion
