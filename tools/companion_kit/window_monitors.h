// The monitors a companion's window covers, asked of the X server. Header-only, so that both
// companions (the star field and Kadenzo Notes) draw a picture of their own on each monitor the
// same way.
#pragma once

#include "monitor_areas.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

#include <vector>

namespace companion {

// The monitors of the X screen in root coordinates (Xinerama, which the server fills from its
// RandR monitors); none when it does not say.
inline std::vector<Area> RootMonitors(Display* display) {
    std::vector<Area> monitors;
    int event = 0, error = 0, count = 0;
    if (!XineramaQueryExtension(display, &event, &error) || !XineramaIsActive(display)) {
        return monitors;
    }
    if (XineramaScreenInfo* screens = XineramaQueryScreens(display, &count)) {
        for (int i = 0; i < count; ++i) {
            monitors.push_back(
                {screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height});
        }
        XFree(screens);
    }
    return monitors;
}

// Where each monitor's picture goes in a window of that size, in the window's coordinates.
inline std::vector<Area> WindowMonitorAreas(Display* display, Window window, int width,
                                            int height) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return MonitorAreas(RootMonitors(display), {x, y, width, height});
}

} // namespace companion
