// Signal helpers shared by the render tests: raised-cosine fades and a
// windowed-sinc low-pass, on interleaved float samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace test_signals {

// Fades of up to 1000 frames at both ends, so that the reference meter's
// periodic extension of a signal adds no jump.
inline std::vector<float> faded(std::vector<float> x, int channels) {
    const std::size_t frames = x.size() / channels;
    const std::size_t fade = std::min<std::size_t>(1000, frames / 4);
    for (std::size_t i = 0; i < fade; ++i) {
        const float w = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / fade));
        for (int c = 0; c < channels; ++c) {
            x[i * channels + c] *= w;
            x[(frames - 1 - i) * channels + c] *= w;
        }
    }
    return x;
}

// Blackman-windowed sinc over 401 taps; cutoff as a fraction of the rate.
inline std::vector<float> lowPassed(const std::vector<float>& x, int channels, double cutoff) {
    constexpr int kHalfWidth = 200;
    std::vector<double> taps(2 * kHalfWidth + 1);
    for (int k = -kHalfWidth; k <= kHalfWidth; ++k) {
        const double sinc = k == 0 ? 2.0 * cutoff : std::sin(2.0 * M_PI * cutoff * k) / (M_PI * k);
        taps[k + kHalfWidth] =
            sinc * (0.42 + 0.5 * std::cos(M_PI * k / kHalfWidth) + 0.08 * std::cos(2.0 * M_PI * k / kHalfWidth));
    }
    const long frames = static_cast<long>(x.size()) / channels;
    std::vector<float> y(x.size());
    for (long i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double sum = 0.0;
            for (long k = std::max(-kHalfWidth, static_cast<int>(-i)); k <= kHalfWidth && i + k < frames; ++k) {
                sum += taps[k + kHalfWidth] * x[(i + k) * channels + c];
            }
            y[i * channels + c] = static_cast<float>(sum);
        }
    }
    return y;
}

} // namespace test_signals
