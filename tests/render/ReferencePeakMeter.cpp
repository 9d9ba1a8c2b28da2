#include "ReferencePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// In-place radix-2 transform; size a power of two. inverse: conjugate
// twiddles, no scaling.
void transform(std::vector<Complex>& data, bool inverse) {
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    // Twiddles from one table, each computed directly rather than by
    // repeated multiplication, which would drift over long transforms.
    std::vector<Complex> twiddles(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        twiddles[k] = std::polar(1.0, (inverse ? 2.0 : -2.0) * kPi * static_cast<double>(k) / static_cast<double>(n));
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t stride = n / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const Complex w = twiddles[k * stride];
                const Complex a = data[start + k];
                const Complex b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
            }
        }
    }
}

} // namespace

double ReferencePeakMeter::channelPeak(const std::vector<double>& samples) {
    std::size_t size = 1;
    while (size < 2 * samples.size()) {
        size <<= 1;
    }
    std::vector<Complex> spectrum(size);
    std::copy(samples.begin(), samples.end(), spectrum.begin());
    transform(spectrum, false);

    // Zero-pad the spectrum: bins below Nyquist keep their place at either
    // end, the Nyquist bin is shared between its two images.
    const std::size_t wide = size * kFactor;
    std::vector<Complex> padded(wide);
    for (std::size_t k = 0; k < size / 2; ++k) {
        padded[k] = spectrum[k];
    }
    for (std::size_t k = size / 2 + 1; k < size; ++k) {
        padded[wide - size + k] = spectrum[k];
    }
    padded[size / 2] = 0.5 * spectrum[size / 2];
    padded[wide - size / 2] = 0.5 * spectrum[size / 2];
    transform(padded, true);

    const double scale = 1.0 / static_cast<double>(size);
    double best = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < wide; ++i) {
        const double magnitude = std::fabs(padded[i].real());
        if (magnitude > best) {
            best = magnitude;
            at = i;
        }
    }
    // The interpolated signal is smooth on this grid, so a parabola through
    // the largest point and its neighbours finds the peak between them.
    const double sign = padded[at].real() < 0.0 ? -1.0 : 1.0;
    const double left = sign * padded[(at + wide - 1) % wide].real();
    const double right = sign * padded[(at + 1) % wide].real();
    const double curvature = left - 2.0 * best + right;
    if (curvature < 0.0) {
        best -= (right - left) * (right - left) / (8.0 * curvature);
    }
    return best * scale;
}

double ReferencePeakMeter::truePeak(const std::vector<float>& interleaved, int channels) {
    double peak = 0.0;
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    for (int c = 0; c < channels; ++c) {
        std::vector<double> channel(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            channel[i] = interleaved[i * channels + c];
        }
        peak = std::max(peak, channelPeak(channel));
    }
    return peak;
}
