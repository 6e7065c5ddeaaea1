#include "starfield.h"

#include <algorithm>
#include <cmath>

namespace companion {
namespace {
constexpr float Near = 0.02f;  // closer than this a star has passed the viewer
constexpr float Speed = 0.35f; // depth travelled per second: a star lives about three seconds
} // namespace

Starfield::Starfield(std::size_t count, uint32_t seed) : state_(seed ? seed : 1) {
    stars_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        stars_.push_back(NewStar(true));
    }
}

float Starfield::Random() {
    // xorshift32: plenty for scattering stars, and the same sky on every run.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24);
}

// A star is born within the view of the far plane, so it crosses the screen on its way out
// instead of flying unseen beside it.
Star Starfield::NewStar(bool anyDepth) {
    float z = anyDepth ? Near + Random() * (1 - Near) : 1.0f;
    float x = (Random() * 2 - 1) * z;
    float y = (Random() * 2 - 1) * z;
    return {x, y, z};
}

void Starfield::Advance(float seconds) {
    for (Star& star : stars_) {
        star.z -= Speed * seconds;
        // Gone past the viewer or out of the view: it starts again far away, so no star is
        // spent where it cannot be seen.
        if (star.z <= Near || std::abs(star.x) > star.z || std::abs(star.y) > star.z) {
            star = NewStar(false);
        }
    }
}

std::vector<Dot> Starfield::Project(int width, int height) const {
    std::vector<Dot> dots;
    const float halfW = width / 2.0f;
    const float halfH = height / 2.0f;
    const float scale = std::max(halfW, halfH);
    for (const Star& star : stars_) {
        int x = static_cast<int>(halfW + star.x / star.z * scale);
        int y = static_cast<int>(halfH + star.y / star.z * scale);
        if (x < 0 || y < 0 || x >= width || y >= height) {
            continue;
        }
        float nearness = 1 - star.z; // 0 far away, almost 1 close by
        int size = 1 + static_cast<int>(nearness * 3);
        auto brightness = static_cast<uint8_t>(60 + nearness * 195);
        dots.push_back({x, y, size, brightness});
    }
    return dots;
}

} // namespace companion
