// The companion's animation: stars flying out of the middle of the screen. Pure arithmetic, so
// it can be tested without a display.
#pragma once

#include <cstdint>
#include <vector>

namespace companion {

struct Star {
    float x, y, z; // depth z from Near to 1; x and y within -z to z, the edges of the view
};

struct Dot {
    int x, y, size;
    uint8_t brightness;
};

class Starfield {
  public:
    explicit Starfield(std::size_t count, uint32_t seed = 1);
    // Moves every star nearer by the time passed; a star that passes the viewer or leaves the
    // view starts again far away.
    void Advance(float seconds);
    // Where the stars fall on a screen of that size; stars off the screen are left out.
    std::vector<Dot> Project(int width, int height) const;
    const std::vector<Star>& Stars() const { return stars_; }

  private:
    Star NewStar(bool anyDepth);
    float Random(); // 0 to 1
    std::vector<Star> stars_;
    uint32_t state_;
};

} // namespace companion
