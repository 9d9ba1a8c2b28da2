// Proves that the render tool's true-peak meter finds peaks between samples
// and reads what libebur128's true-peak mode reads, on signals where the two
// could differ: an inter-sample peak and hard-clipped noise.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "TruePeakMeter.h"

namespace {

double libebur128TruePeak(const std::vector<float>& interleaved, int channels, int rate) {
    ebur128_state* state = ebur128_init(channels, rate, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(state, interleaved.data(), interleaved.size() / channels);
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double channelPeak = 0.0;
        ebur128_true_peak(state, c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&state);
    return peak;
}

double meterPeak(const std::vector<float>& interleaved, int channels, std::size_t block) {
    TruePeakMeter meter(channels);
    const std::size_t frames = interleaved.size() / channels;
    for (std::size_t at = 0; at < frames; at += block) {
        meter.add(interleaved.data() + at * channels, static_cast<std::int64_t>(std::min(block, frames - at)));
    }
    return meter.peak();
}

// A sine at a quarter of the rate, 45 degrees off the samples: every sample
// is at 0.707 of the amplitude (3 dB down), the peaks lie halfway between
// samples. The interpolator's ripple there is about +0.1 dB, as libebur128's.
TEST(TruePeakMeter, FindsThePeakBetweenSamples) {
    std::vector<float> signal;
    for (int i = 0; i < 4800; ++i) {
        signal.push_back(static_cast<float>(0.5 * std::sin(M_PI / 2.0 * i + M_PI / 4.0)));
    }
    EXPECT_NEAR(*std::max_element(signal.begin(), signal.end()), 0.3536, 1e-4);
    const double peakDb = 20.0 * std::log10(meterPeak(signal, 1, 4800));
    EXPECT_NEAR(peakDb, 20.0 * std::log10(0.5), 0.15);
    EXPECT_NEAR(peakDb, 20.0 * std::log10(libebur128TruePeak(signal, 1, 48000)), 0.01);
}

TEST(TruePeakMeter, ReadsWhatLibebur128Reads) {
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.4f);
    for (int channels : {1, 2}) {
        std::vector<float> clipped(48000 * channels);
        for (float& s : clipped) {
            s = std::clamp(noise(random), -0.8f, 0.8f);
        }
        const double expected = 20.0 * std::log10(libebur128TruePeak(clipped, channels, 48000));
        EXPECT_GT(expected, 20.0 * std::log10(0.8) + 0.5); // the clipping left peaks between samples
        for (std::size_t block : {1u, 333u, 48000u}) {
            EXPECT_NEAR(20.0 * std::log10(meterPeak(clipped, channels, block)), expected, 0.01)
                << channels << " channels, blocks of " << block;
        }
    }
}

} // namespace
