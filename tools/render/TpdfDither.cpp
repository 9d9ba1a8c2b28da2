/*
 * Turns float samples into signed step counts for 8- or 16-bit output: each sample is scaled,
 * optionally offset by two uniform values from a per-object generator, rounded, clamped and
 * left-aligned into 32 bits, and is also returned as the float written.
 */
#include "TpdfDither.h"

#include <algorithm>
#include <cmath>

// For 16 bits: stepsPerUnit 32768, shift 16, range -32768 to 32767.
TpdfDither::TpdfDither(int bits, bool dither)
    : stepsPerUnit(std::ldexp(1.0, bits - 1)), shift(32 - bits), lowest(-(1 << (bits - 1))),
      highest((1 << (bits - 1)) - 1), enabled(dither) {}

std::uint32_t TpdfDither::nextRandom() {
    // xorshift32: plenty for dither, and the same on every platform.
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    return random;
}

void TpdfDither::apply(const float* in, int* quantised, float* written, std::int64_t samples) {
    // Uniform values in [-0.5, 0.5) steps from the top 24 bits of the generator.
    constexpr double kUnit = 1.0 / 16777216.0;
    for (std::int64_t i = 0; i < samples; ++i) {
        double steps = static_cast<double>(in[i]) * stepsPerUnit;
        if (enabled) {
            steps += (static_cast<double>(nextRandom() >> 8) * kUnit - 0.5) +
                     (static_cast<double>(nextRandom() >> 8) * kUnit - 0.5);
        }
        // NaN and infinity become zero; the ±1e9 clamp keeps lrint within long.
        const long rounded = std::lrint(std::isfinite(steps) ? std::clamp(steps, -1e9, 1e9) : 0.0);
        const int value = static_cast<int>(std::clamp<long>(rounded, lowest, highest));
        // Shifting as unsigned avoids shifting a negative int: -1 at 16 bits becomes 0xFFFF0000.
        quantised[i] = static_cast<int>(static_cast<unsigned>(value) << shift);
        written[i] = static_cast<float>(value / stepsPerUnit);
    }
}
