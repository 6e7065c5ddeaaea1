// Whether a companion draws, and the saver's hack runs, while the monitor is off, decided from
// what the X server's DPMS extension says. Neither Xvfb nor Xorg's dummy driver has the extension,
// so the decision is checked here over every state it can read.
#include "frame_pace.h"

#include <gtest/gtest.h>

#include "user/monitor_power.h"

TEST(FramePace, TheMonitorIsDarkOnlyWhenDpmsIsOnAndItsLevelIsNotOn) {
    const struct {
        win16::DpmsReading reading;
        bool dark;
    } rows[] = {
        {{false, false, win16::DpmsOn}, false},   // no extension: drawn
        {{false, true, win16::DpmsOff}, false},   // no extension, whatever else it seems to say
        {{true, false, win16::DpmsOff}, false},   // DPMS turned off: the monitor stays on
        {{true, true, win16::DpmsOn}, false},     // on
        {{true, true, win16::DpmsStandby}, true}, // each of the three ways of off
        {{true, true, win16::DpmsSuspend}, true}, {{true, true, win16::DpmsOff}, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(win16::MonitorDark(row.reading), row.dark)
            << row.reading.present << row.reading.enabled << row.reading.powerLevel;
    }
}

// With no system bus to ask, the battery counts as mains: the frame time is as given, and with
// no display to ask every frame is drawn.
TEST(FramePace, WithoutABusOrADisplayItDrawsEveryFrameAtItsRate) {
    companion::FramePace pace(1.0 / 30);
    EXPECT_FALSE(pace.OnBattery());
    EXPECT_DOUBLE_EQ(pace.FrameSeconds(), 1.0 / 30);
    EXPECT_TRUE(pace.ShouldDraw(nullptr));
}
