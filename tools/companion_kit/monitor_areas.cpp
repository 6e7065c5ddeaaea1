/*
 * Cuts each monitor's rectangle to the window's, giving the overlap in the window's own
 * coordinates.
 */
#include "monitor_areas.h"

#include <algorithm>

namespace companion {

std::vector<Area> MonitorAreas(const std::vector<Area>& monitors, const Area& window) {
    std::vector<Area> areas;
    for (const Area& monitor : monitors) {
        int left = std::max(monitor.x, window.x);
        int top = std::max(monitor.y, window.y);
        int right = std::min(monitor.x + monitor.width, window.x + window.width);
        int bottom = std::min(monitor.y + monitor.height, window.y + window.height);
        if (right > left && bottom > top) {
            // A window at x 1000, 1000 wide, over a monitor at x 1920, 1920 wide, gives x 920,
            // width 80.
            areas.push_back({left - window.x, top - window.y, right - left, bottom - top});
        }
    }
    if (areas.empty()) {
        areas.push_back({0, 0, window.width, window.height});
    }
    return areas;
}

} // namespace companion
