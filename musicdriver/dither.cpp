#include "dither.h"

#include <cstring>

namespace k3 {

namespace {

constexpr float Scale = 32767.0f;
constexpr float Full = 32767.0f;
// Salted, so that sample 0 draws no special noise.
constexpr uint32_t Salt = 0x9E3779B9u;

// A 32-bit integer hash whose every output bit depends on every input bit; the one step of noise
// is the difference of its two 16-bit halves, each uniform. Written once for a lone number and
// for a vector of them.
template <typename Word> Word Scramble(Word x) {
    x += Salt;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

int16_t OneSample(float in, uint32_t number) {
    const uint32_t h = Scramble(number);
    const float noise =
        static_cast<float>(static_cast<int32_t>(h & 0xFFFFu) - static_cast<int32_t>(h >> 16)) *
        (1.0f / 65536.0f);
    const float v = in * Scale + noise;
    const float clipped = v > -Full ? (v < Full ? v : Full) : -Full; // NaN at the bottom
    // Rounded half away from zero in steps that are all exact in float.
    const int32_t whole = static_cast<int32_t>(clipped);
    const float part = clipped - static_cast<float>(whole);
    const int32_t rounded = whole + (part >= 0.5f ? 1 : 0) - (part <= -0.5f ? 1 : 0);
    return in != 0.0f ? static_cast<int16_t>(rounded) : int16_t{0};
}

// The same, four samples at a time, in the compiler's portable vectors: each operation is the
// one above, so each sample comes out as OneSample gives it.
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
using Words = uint32_t __attribute__((vector_size(16)));

inline Floats Select(Ints mask, Floats yes, Floats no) {
    return reinterpret_cast<Floats>((reinterpret_cast<Ints>(yes) & mask) |
                                    (reinterpret_cast<Ints>(no) & ~mask));
}

inline Ints FourSamples(Floats in, Words number) {
    const Words h = Scramble(number);
    const Ints difference = reinterpret_cast<Ints>(h & 0xFFFFu) - reinterpret_cast<Ints>(h >> 16);
    const Floats noise = __builtin_convertvector(difference, Floats) * (1.0f / 65536.0f);
    const Floats v = in * Scale + noise;
    const Floats full = {Full, Full, Full, Full};
    const Floats clipped = Select(v > -full, Select(v < full, v, full), -full);
    const Ints whole = __builtin_convertvector(clipped, Ints);
    const Floats part = clipped - __builtin_convertvector(whole, Floats);
    // A comparison gives -1 where it holds.
    const Ints rounded = whole - (part >= 0.5f) + (part <= -0.5f);
    return rounded & (in != 0.0f);
}

} // namespace

void Dither(const float* left, const float* right, int frames, uint32_t firstSample, int16_t* out) {
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const uint32_t n = firstSample + 2 * static_cast<uint32_t>(i);
        const Floats first = {left[i], right[i], left[i + 1], right[i + 1]};
        const Floats second = {left[i + 2], right[i + 2], left[i + 3], right[i + 3]};
        const Ints a = FourSamples(first, Words{n, n + 1, n + 2, n + 3});
        const Ints b = FourSamples(second, Words{n + 4, n + 5, n + 6, n + 7});
        for (int k = 0; k < 4; ++k) {
            out[2 * i + k] = static_cast<int16_t>(a[k]);
            out[2 * i + 4 + k] = static_cast<int16_t>(b[k]);
        }
    }
    for (; i < frames; ++i) {
        const uint32_t n = firstSample + 2 * static_cast<uint32_t>(i);
        out[2 * i] = OneSample(left[i], n);
        out[2 * i + 1] = OneSample(right[i], n + 1);
    }
}

} // namespace k3
