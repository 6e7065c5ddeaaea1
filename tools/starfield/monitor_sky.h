// A star field for each monitor that the companion's window covers, each flying out of the
// middle of its own monitor rather than out of the seam of a window spread over several. Pure
// arithmetic, so it can be tested without a display; main.cpp asks the X server for the monitors.
#pragma once

#include "monitor_areas.h"
#include "starfield.h"

#include <cstddef>
#include <vector>

namespace companion {

class MonitorSky {
  public:
    explicit MonitorSky(std::size_t starsPerArea) : starsPerArea_(starsPerArea) {}
    // A new layout: a sky of its own for each area, its stars kept where the area already had
    // one.
    void SetAreas(const std::vector<Area>& areas);
    const std::vector<Area>& Areas() const { return areas_; }
    void Advance(float seconds);
    // Every area's stars, in the window's coordinates, each within its area.
    std::vector<Dot> Project() const;

  private:
    std::size_t starsPerArea_;
    std::vector<Area> areas_;
    std::vector<Starfield> skies_;
};

} // namespace companion
