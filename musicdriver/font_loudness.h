// How loud a General MIDI SoundFont plays each of its instruments. Fonts differ by more than
// 10 dB in one instrument (the strings of one are as loud as the whole band of another), so the
// same song would be quiet with one font and loud with the next. Each melodic program and the
// standard drum kit play the same short phrase, which is measured in LUFS; the driver then evens
// the programs out and sets its gain from the result (font_balance.h). Measuring takes a second
// or two, so it is done once per font and kept (loudness_cache.h).
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string>

namespace k3 {

constexpr int DrumKitEntry = 128; // after the 128 melodic programs
constexpr int LoudnessEntries = 129;

// The gain FluidSynth measures at: the driver's default.
constexpr double MeasureGain = 0.3;

struct FontLoudness {
    // LUFS of the phrase for each program, at MeasureGain, with reverb and chorus; -infinity for a
    // program that made no sound.
    std::array<double, LoudnessEntries> programs{};
};

// Null, with a line on stderr, when FluidSynth cannot play the font; null too when `cancel`
// (if any) is set meanwhile.
std::optional<FontLoudness> MeasureFontLoudness(const std::string& soundFont,
                                                const std::atomic<bool>* cancel = nullptr);

} // namespace k3
