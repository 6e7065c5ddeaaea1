// What the driver makes of a font's loudness (font_loudness.h): each program turned up or down to
// the level of the font's median program, and the gain that brings that level to where ordinary
// music plays (about -16 LUFS for a song of a few instruments), the user's Gain on top.
#pragma once

#include "font_loudness.h"

#include <array>
#include <memory>
#include <string>

namespace k3 {

struct FontBalance {
    std::array<float, LoudnessEntries> attenuationDb{}; // per program, below 0 turned up;
                                                        // DrumKitEntry for channel 10
    double gain = 1.0;                                  // multiplies the user's Gain
};

FontBalance BalanceOf(const FontLoudness& loudness);

// The font's balance, measured once and kept in the loudness cache; a font that cannot be
// measured plays unbalanced at the user's Gain.
std::shared_ptr<const FontBalance> BalanceOfFont(const std::string& soundFont,
                                                 const std::atomic<bool>* cancel = nullptr);

} // namespace k3
