#include "TruePeakMeter.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kTaps = 49;
constexpr int kCentre = (kTaps - 1) / 2;
} // namespace

TruePeakMeter::TruePeakMeter(int channelCount) : channels(std::clamp(channelCount, 1, 2)) {
    // Prototype low-pass at the original Nyquist frequency over the 4x grid:
    // sinc(m / 4) with a Hann window across the 49 taps. Output phase p of
    // input sample n is the sum over taps k = 4j + p of prototype[k] times
    // sample n - j; phase 0 is the sample itself (the sinc's other taps there
    // fall on its zeros).
    double prototype[kTaps];
    for (int k = 0; k < kTaps; ++k) {
        const double m = static_cast<double>(k - kCentre) * kPi / kFactor;
        const double sinc = k == kCentre ? 1.0 : std::sin(m) / m;
        prototype[k] = sinc * 0.5 * (1.0 - std::cos(2.0 * kPi * k / (kTaps - 1)));
    }
    for (int p = 0; p < kFactor; ++p) {
        for (int j = 0; j < kWindow; ++j) {
            const int k = kFactor * j + p;
            // The window's newest sample (index 12) takes tap j = 0.
            coefficients[kWindow - 1 - j][p] = k < kTaps ? static_cast<float>(prototype[k]) : 0.0f;
        }
    }
}

void TruePeakMeter::add(const float* interleaved, std::int64_t frames) {
    for (int c = 0; c < channels; ++c) {
        Channel& ch = state[c];
        // Per-phase running peaks, and two partial sums per output, so that
        // the compiler keeps four lanes in vector registers and the additions
        // form two short dependency chains instead of one long one.
        float lanes[kFactor] = {ch.peak, ch.peak, ch.peak, ch.peak};
        int position = ch.position;
        for (std::int64_t f = 0; f < frames; ++f) {
            const float x = interleaved[f * channels + c];
            ch.history[position] = x;
            ch.history[position + kWindow] = x;
            position = position + 1 == kWindow ? 0 : position + 1;
            // history[position .. position + 12]: oldest to newest.
            const float* window = ch.history + position;
            float even[kFactor] = {};
            float odd[kFactor] = {};
            for (int j = 0; j + 1 < kWindow; j += 2) {
                for (int p = 0; p < kFactor; ++p) {
                    even[p] += coefficients[j][p] * window[j];
                    odd[p] += coefficients[j + 1][p] * window[j + 1];
                }
            }
            for (int p = 0; p < kFactor; ++p) {
                even[p] += coefficients[kWindow - 1][p] * window[kWindow - 1];
                const float out = std::fabs(even[p] + odd[p]);
                lanes[p] = lanes[p] > out ? lanes[p] : out;
            }
            // Phase 0 is the delayed sample itself, so every sample is also
            // compared as it comes by (the last 12 included).
            lanes[0] = std::max(lanes[0], std::fabs(x));
        }
        ch.peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
        ch.position = position;
    }
}

double TruePeakMeter::peak() const {
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c) {
        peak = std::max(peak, state[c].peak);
    }
    return peak;
}
