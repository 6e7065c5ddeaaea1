#include "font_balance.h"

#include "loudness_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace k3 {

namespace {

// Every program's phrase at the user's default Gain is played at this level.
constexpr double PhraseTarget = -27.5;
// How far a program is turned up or down at the most. FluidSynth turns a channel up only as far
// as its voices are attenuated already (by the preset and the velocity), which at ordinary
// velocities leaves this much room.
constexpr double MostBoost = 12.0;
constexpr double MostCut = 30.0;
// The kit's phrase sits this far under the melodic phrase, as in the fonts whose drums sit well
// in a band.
constexpr double DrumsUnderMelody = 6.0;
// However quiet a font, the gain lifts it by no more than this; a font that quiet is broken.
constexpr double MostLift = 30.0;

} // namespace

FontBalance BalanceOf(const FontLoudness& loudness) {
    FontBalance balance;
    std::vector<double> melodic;
    for (int p = 0; p < DrumKitEntry; ++p) {
        if (std::isfinite(loudness.programs[static_cast<std::size_t>(p)])) {
            melodic.push_back(loudness.programs[static_cast<std::size_t>(p)]);
        }
    }
    if (melodic.empty()) {
        return balance;
    }
    // The font's own level is its median program's: the odd program that is very loud or quiet
    // does not move it.
    const auto middle = melodic.begin() + static_cast<std::ptrdiff_t>(melodic.size() / 2);
    std::nth_element(melodic.begin(), middle, melodic.end());
    const double level = *middle;
    for (int p = 0; p < LoudnessEntries; ++p) {
        const double measured = loudness.programs[static_cast<std::size_t>(p)];
        const double wanted = p == DrumKitEntry ? level - DrumsUnderMelody : level;
        balance.attenuationDb[static_cast<std::size_t>(p)] =
            std::isfinite(measured)
                ? static_cast<float>(std::clamp(measured - wanted, -MostBoost, MostCut))
                : 0.0f;
    }
    balance.gain = std::pow(10.0, std::min(PhraseTarget - level, MostLift) / 20.0);
    return balance;
}

std::shared_ptr<const FontBalance> BalanceOfFont(const std::string& soundFont,
                                                 const std::atomic<bool>* cancel) {
    std::optional<FontLoudness> loudness = CachedLoudness(soundFont);
    if (!loudness) {
        loudness = MeasureFontLoudness(soundFont, cancel);
        if (!loudness) {
            return nullptr;
        }
        RememberLoudness(soundFont, *loudness);
    }
    return std::make_shared<const FontBalance>(BalanceOf(*loudness));
}

} // namespace k3
