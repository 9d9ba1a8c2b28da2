// The true-peak mode on a table of signals hard for it (noise clipped and
// not, squares, tones up to 0.49 of the rate, drums with noise hi-hats, a
// drum-and-bass groove, transients at high make-up), at 44.1, 48 and 96 kHz
// in both smoother modes: the output's true peak by the reference meter at
// most 0.1 dB over the ceiling where the band near half the rate is empty,
// and within the figures measured now where it is not (HardSignals.h). Also
// the switch itself: latency, the default mode untouched, the restart; and
// the lowest-gain report in both paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../render/ReferencePeakMeter.h"
#include "EngineTestSupport.h"
#include "HardSignals.h"

namespace {

using namespace hard_signals;

// Under ThreadSanitizer the reference meter's transforms take minutes for the
// three rates: that build checks 44.1 kHz only.
#ifdef TRUE_PEAK_TABLE_ONE_RATE
const std::vector<double> kRates = {44100.0};
#else
const std::vector<double> kRates = {44100.0, 48000.0, 96000.0};
#endif

// The output of the whole signal, faded, followed by zeros until all of it
// is out, in blocks of 256, interleaved.
std::vector<float> limit(EffectProbe& effect, Stereo in, std::int32_t latency) {
    const std::size_t frames = in.first.size();
    in = faded(std::move(in));
    in.first.resize(frames + static_cast<std::size_t>(latency) + 256, 0.0f);
    in.second.resize(frames + static_cast<std::size_t>(latency) + 256, 0.0f);
    runReplacing(effect, in.first, in.second, 256);
    std::vector<float> out(2 * in.first.size());
    for (std::size_t i = 0; i < in.first.size(); ++i) {
        out[2 * i] = in.first[i];
        out[2 * i + 1] = in.second[i];
    }
    return out;
}

void setUp(EffectProbe& effect, double rate, float mode, double makeUpDb) {
    effect.setSampleRate(static_cast<float>(rate));
    effect.setParameter(maximizer::kMode, mode);
    effect.setParameter(maximizer::kMakeUp, static_cast<float>(makeUpDb / 24.0));
    effect.setParameter(maximizer::kCeiling, static_cast<float>((kCeilingDb + 24.0) / 24.0));
    effect.resume();
}

TEST(TruePeakLimitTest, OutputTruePeakStaysAtTheCeiling) {
    double worst = -100.0;
    for (const Case& c : cases()) {
        std::string row;
        for (double rate : kRates) {
            for (float mode : {0.0f, 1.0f}) {
                EffectProbe effect;
                setUp(effect, rate, mode, c.makeUpDb);
                effect.vendorSpecific(maximizer::kVendorMagic, maximizer::kVendorTruePeak, nullptr, 1.0f);
                const auto frames = static_cast<std::size_t>(rate * kSeconds);
                const std::vector<float> out = limit(effect, c.make(rate, frames), effect.getRecord()->initialDelay);
                const double peakDb = 20.0 * std::log10(ReferencePeakMeter::truePeak(out, 2));
                worst = std::max(worst, peakDb);
                char cell[32];
                std::snprintf(cell, sizeof cell, " %+6.2f", peakDb);
                row += cell;
                EXPECT_LE(peakDb, kCeilingDb + c.allowedOverDb) << c.name << " at " << rate << " Hz, mode " << mode;
            }
        }
        std::printf("%-18s%s\n", c.name, row.c_str());
    }
    std::printf("worst %+.3f dBTP for a %.1f dB ceiling\n", worst, kCeilingDb);
}

TEST(TruePeakLimitTest, SwitchSetsTheLatencyRestartsAndLeavesTheDefaultModeAsItWas) {
    EffectProbe plain, switched;
    for (EffectProbe* effect : {&plain, &switched}) {
        setUp(*effect, 44100.0, 0.0f, 12.0);
    }
    EXPECT_EQ(plain.getRecord()->initialDelay, maximizer::kLatencySamples);
    EXPECT_EQ(switched.vendorSpecific(maximizer::kVendorMagic, maximizer::kVendorTruePeak, nullptr, 1.0f),
              maximizer::kLatencySamples + TruePeakDetector::kExtraLatency);
    EXPECT_EQ(switched.getRecord()->initialDelay, maximizer::kLatencySamples + TruePeakDetector::kExtraLatency);
    // Anything else through the vendor call is not ours and changes nothing.
    EXPECT_EQ(switched.vendorSpecific(maximizer::kVendorMagic, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(switched.vendorSpecific(0, maximizer::kVendorTruePeak, nullptr, 0.0f), 0);
    EXPECT_TRUE(switched.isTruePeak());

    // Processing in the true-peak mode, then back: the limiter restarts (the
    // fade-in again) and gives the default mode's samples from there on.
    Stereo warm = noise(3000, 0.8, 1.0);
    runReplacing(switched, warm.first, warm.second, 256);
    EXPECT_EQ(switched.vendorSpecific(maximizer::kVendorMagic, maximizer::kVendorTruePeak, nullptr, 0.0f),
              maximizer::kLatencySamples);
    EXPECT_EQ(switched.getRecord()->initialDelay, maximizer::kLatencySamples);
    EXPECT_EQ(switched.fadeIn(), 0);
    Stereo a = drums(44100.0, 20000, true), b = a;
    runReplacing(plain, a.first, a.second, 256);
    runReplacing(switched, b.first, b.second, 256);
    EXPECT_EQ(a, b);
}

TEST(TruePeakLimitTest, LowestGainReportsTheDeepestReductionInEitherPath) {
    for (bool exact : {false, true}) {
        EffectProbe effect;
        effect.setPerSampleOnly(exact);
        setUp(effect, 44100.0, 0.0f, 12.0);
        EXPECT_EQ(effect.takeLowestGain(), 1.0);
        Stereo quiet = noise(4000, 0.05, 1.0);
        runReplacing(effect, quiet.first, quiet.second, 256);
        EXPECT_EQ(effect.takeLowestGain(), 1.0);
        Stereo loud = tone(4000, 0.01);
        runReplacing(effect, loud.first, loud.second, 256);
        // 0.5 at +12 dB into a 0.999999 limit: about -6 dB.
        EXPECT_NEAR(20.0 * std::log10(effect.takeLowestGain()), -6.0, 0.2) << exact;
        EXPECT_EQ(effect.takeLowestGain(), 1.0);
    }
}

} // namespace
