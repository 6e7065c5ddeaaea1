#include "monitor_sky.h"

#include <algorithm>

namespace companion {

void MonitorSky::SetAreas(const std::vector<Area>& areas) {
    areas_ = areas;
    while (skies_.size() < areas_.size()) {
        // A seed of its own for each monitor, so they do not show one sky side by side.
        skies_.emplace_back(starsPerArea_, 1 + static_cast<uint32_t>(skies_.size()) * 7919u);
    }
    skies_.resize(areas_.size(), Starfield(0));
}

void MonitorSky::Advance(float seconds) {
    for (Starfield& sky : skies_) {
        sky.Advance(seconds);
    }
}

std::vector<Dot> MonitorSky::Project() const {
    std::vector<Dot> dots;
    for (std::size_t i = 0; i < areas_.size(); ++i) {
        const Area& area = areas_[i];
        for (Dot dot : skies_[i].Project(area.width, area.height)) {
            // A near star is a few pixels wide: it is cut at its monitor's edge, not drawn on
            // the next one.
            dot.size = std::min({dot.size, area.width - dot.x, area.height - dot.y});
            dot.x += area.x;
            dot.y += area.y;
            dots.push_back(dot);
        }
    }
    return dots;
}

} // namespace companion
