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
        float peak = ch.peak;
        int position = ch.position;
        for (std::int64_t f = 0; f < frames; ++f) {
            const float x = interleaved[f * channels + c];
            ch.history[position] = x;
            ch.history[position + kWindow] = x;
            position = position + 1 == kWindow ? 0 : position + 1;
            // history[position .. position + 12]: oldest to newest.
            const float* window = ch.history + position;
            float out[kFactor] = {};
            for (int j = 0; j < kWindow; ++j) {
                for (int p = 0; p < kFactor; ++p) {
                    out[p] += coefficients[j][p] * window[j];
                }
            }
            for (int p = 0; p < kFactor; ++p) {
                peak = std::max(peak, std::fabs(out[p]));
            }
            peak = std::max(peak, std::fabs(x));
        }
        ch.peak = peak;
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
