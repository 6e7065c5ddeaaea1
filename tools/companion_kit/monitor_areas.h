// Where each monitor's picture goes in a companion's window: the part of each monitor that the
// window covers. Pure arithmetic, so it can be tested without a display; window_monitors.h asks
// the X server for the monitors.
#pragma once

#include <vector>

namespace companion {

struct Area {
    int x, y, width, height;
    bool operator==(const Area&) const = default;
};

// The parts of the monitors (root coordinates) that the window (root coordinates) covers, in
// the window's own coordinates, in the monitors' order; the whole window when it covers none,
// or when the monitors are not known.
std::vector<Area> MonitorAreas(const std::vector<Area>& monitors, const Area& window);

} // namespace companion
