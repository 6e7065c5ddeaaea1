// The General MIDI names: the 128 instruments a program change chooses, and the kinds of drum
// that the drum channel's keys strike, as a listener tells the parts of a song apart by them.
#pragma once

#include <cstdint>

namespace notes {

// The instrument of program 0-127, as General MIDI names it ("Acoustic Grand Piano").
const char* ProgramName(uint8_t program);

// What the drum channel's keys strike, grouped as a drummer's kit is: each group has a row.
enum class DrumKind : uint8_t { BassDrum, Snare, Toms, HatsAndCymbals, Percussion };
constexpr int DrumKinds = 5;

DrumKind KindOfDrum(uint8_t key);
const char* DrumKindName(DrumKind kind);

} // namespace notes
