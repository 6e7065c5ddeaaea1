// The synth's float output (full scale at 1) as 16-bit samples, with a triangular dither of one
// step, so that quiet tails fade into noise rather than into distortion; exact silence stays
// exact, what lies beyond full scale is clipped, and the rounding is half away from zero.
//
// A sample's noise is drawn from its number (a hash of it), not from a generator that runs on
// from sample to sample: numbered from a song's start, a song renders alike wherever it falls in
// a playlist, and the samples of a buffer are converted independently of each other, several at
// a time.
#pragma once

#include <cstdint>

namespace k3 {

// Interleaves `frames` frames of the two channels into `out` (2 * frames samples), the first of
// them numbered `firstSample` (left, right, left, ...).
void Dither(const float* left, const float* right, int frames, uint32_t firstSample, int16_t* out);

} // namespace k3
