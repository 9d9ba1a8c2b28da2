#include "TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kTaps = 49;
constexpr int kCentre = (kTaps - 1) / 2;
} // namespace

TruePeakMeter::TruePeakMeter(int channelCount) : channels(std::clamp(channelCount, 1, 2)) {
    samples[0].assign(kWindow - 1, 0.0f);
    samples[1].assign(kWindow - 1, 0.0f);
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
    for (int j = 0; j < kWindow; ++j) {
        for (int p = 1; p < kFactor; ++p) {
            const float c = coefficients[j][p];
            broadcast[j][p - 1] = Lanes{c, c, c, c};
        }
    }
}

void TruePeakMeter::runChannel(int channel, const float* interleaved, std::int64_t frames) {
    // buffer[0 .. 11]: the previous samples; buffer[12 ..]: this block. The
    // window of the sample at buffer[12 + i] is buffer[i .. i + 12].
    std::vector<float>& buffer = samples[channel];
    constexpr int kHistory = kWindow - 1;
    buffer.resize(static_cast<std::size_t>(kHistory + frames));
    float sampleMax = largestSample[channel];
    for (std::int64_t i = 0; i < frames; ++i) {
        const float x = interleaved[i * channels + channel];
        buffer[kHistory + i] = x;
        sampleMax = std::max(sampleMax, std::fabs(x));
    }
    largestSample[channel] = sampleMax;

    // Phase 0 is the sample itself (the sinc's other taps fall on its zeros),
    // so only phases 1 to 3 are computed, each for four consecutive samples
    // in one vector.
    Lanes high;
    Lanes low;
    std::memcpy(&high, highest[channel], sizeof high);
    std::memcpy(&low, lowest[channel], sizeof low);
    const float* data = buffer.data();
    std::int64_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        Lanes out[kFactor - 1] = {};
#pragma GCC unroll 13
        for (int j = 0; j < kWindow; ++j) {
            Lanes x;
            std::memcpy(&x, data + i + j, sizeof x);
#pragma GCC unroll 3
            for (int p = 0; p < kFactor - 1; ++p) {
                out[p] += broadcast[j][p] * x;
            }
        }
#pragma GCC unroll 3
        for (int p = 0; p < kFactor - 1; ++p) {
            high = high > out[p] ? high : out[p];
            low = low < out[p] ? low : out[p];
        }
    }
    float highTail = 0.0f;
    float lowTail = 0.0f;
    for (; i < frames; ++i) {
        for (int p = 1; p < kFactor; ++p) {
            float out = 0.0f;
            for (int j = 0; j < kWindow; ++j) {
                out += coefficients[j][p] * data[i + j];
            }
            highTail = std::max(highTail, out);
            lowTail = std::min(lowTail, out);
        }
    }
    std::memcpy(highest[channel], &high, sizeof high);
    std::memcpy(lowest[channel], &low, sizeof low);
    highest[channel][0] = std::max(highest[channel][0], highTail);
    lowest[channel][0] = std::min(lowest[channel][0], lowTail);
    // Keep the last 12 samples for the next block.
    std::copy(buffer.end() - kHistory, buffer.end(), buffer.begin());
    buffer.resize(kHistory);
}

void TruePeakMeter::add(const float* interleaved, std::int64_t frames) {
    for (int c = 0; c < channels; ++c) {
        runChannel(c, interleaved, frames);
    }
}

double TruePeakMeter::peak() const {
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c) {
        peak = std::max(peak, largestSample[c]);
        for (int k = 0; k < 4; ++k) {
            peak = std::max({peak, highest[c][k], -lowest[c][k]});
        }
    }
    return peak;
}

double TruePeakMeter::samplePeak() const { return std::max(largestSample[0], largestSample[1]); }
