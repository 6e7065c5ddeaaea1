// Where each part's lane lies: one lane per channel that has sounded in the song, the melodic
// ones in channel order and the drums last, each as tall as the range of keys it plays asks
// (a bass line of an octave gets less than a piano of four), none shorter than its label needs.
// Pure arithmetic, so that sixteen parts on 1280x720 are tested without a display.
#pragma once

#include "note_roll.h"

#include <vector>

namespace notes {

struct Lane {
    int channel = 0;
    int top = 0, height = 0;
    int low = 0, high = 0; // the keys shown, bottom to top (melodic lanes)
    // The drum lane: the kinds of drum it has a row for, top to bottom.
    std::vector<DrumKind> kinds;
};

// The lanes at `now` of `roll`'s parts in the band from `top`, `height` pixels tall, with a
// label of `labelPixels`.
std::vector<Lane> LayOutLanes(const NoteRoll& roll, int64_t now, int top, int height,
                              int labelPixels);

// The fewest keys a melodic lane shows, centred on the part's range: a part of one note still
// reads as a place on a keyboard.
constexpr int LeastKeysShown = 10;

} // namespace notes
