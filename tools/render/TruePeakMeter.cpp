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

template <int Channels> void TruePeakMeter::run(const float* interleaved, std::int64_t frames) {
    // Two partial sums per output keep the additions in two short
    // dependency chains per channel instead of one long one.
    float peaks[Channels][kFactor];
    for (int c = 0; c < Channels; ++c) {
        for (int p = 0; p < kFactor; ++p) {
            peaks[c][p] = lanes[c][p];
        }
    }
    float sampleMax = largestSample;
    int at = position;
    for (std::int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < Channels; ++c) {
            const float x = interleaved[f * Channels + c];
            history[at][c] = x;
            history[at + kWindow][c] = x;
            sampleMax = sampleMax > std::fabs(x) ? sampleMax : std::fabs(x);
        }
        at = at + 1 == kWindow ? 0 : at + 1;
        // history[at .. at + 12]: oldest to newest.
        for (int c = 0; c < Channels; ++c) {
            float even[kFactor] = {};
            float odd[kFactor] = {};
            for (int j = 0; j + 1 < kWindow; j += 2) {
                const float older = history[at + j][c];
                const float newer = history[at + j + 1][c];
                for (int p = 0; p < kFactor; ++p) {
                    even[p] += coefficients[j][p] * older;
                    odd[p] += coefficients[j + 1][p] * newer;
                }
            }
            const float newest = history[at + kWindow - 1][c];
            for (int p = 0; p < kFactor; ++p) {
                const float out = std::fabs(even[p] + coefficients[kWindow - 1][p] * newest + odd[p]);
                peaks[c][p] = peaks[c][p] > out ? peaks[c][p] : out;
            }
        }
    }
    for (int c = 0; c < Channels; ++c) {
        for (int p = 0; p < kFactor; ++p) {
            lanes[c][p] = peaks[c][p];
        }
    }
    largestSample = sampleMax;
    position = at;
}

void TruePeakMeter::add(const float* interleaved, std::int64_t frames) {
    if (channels == 2) {
        run<2>(interleaved, frames);
    } else {
        run<1>(interleaved, frames);
    }
}

double TruePeakMeter::peak() const {
    // Phase 0 is each sample itself (delayed), but the last 12 samples have
    // not reached it yet: the sample peak covers them.
    float peak = largestSample;
    for (int c = 0; c < channels; ++c) {
        for (int p = 0; p < kFactor; ++p) {
            peak = std::max(peak, lanes[c][p]);
        }
    }
    return peak;
}
