// Proves that the render tool's true-peak meter reads what an ideal
// reconstruction (ReferencePeakMeter) reads, within 0.1 dB, on the signals
// where meters go wrong: tones near the top of the band whose peaks lie
// between samples, intersample overs, clipped noise and drums pushed hard into
// the Orvanta3 limiter, content up to the Nyquist frequency; that its screen
// skips no interval that would raise the figure; and that the figure does not
// depend on how the stream is cut into blocks.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EffectHost.h"
#include "ReferencePeakMeter.h"
#include "TestSignals.h"
#include "TruePeakMeter.h"
#include "loader/PluginLibrary.h"

namespace {

using Signal = std::vector<float>; // interleaved
using test_signals::faded;
using test_signals::lowPassed;

double toDb(double linear) { return 20.0 * std::log10(linear); }

double meterPeak(const Signal& interleaved, int channels, std::size_t block, bool screened = true) {
    TruePeakMeter meter(channels, 1.0f, screened);
    const std::size_t frames = interleaved.size() / channels;
    for (std::size_t at = 0; at < frames; at += block) {
        meter.add(interleaved.data() + at * channels, static_cast<std::int64_t>(std::min(block, frames - at)));
    }
    return meter.peak();
}

// amplitude * sin(2 pi f n / rate + phase), mono.
Signal tone(double amplitude, double frequencyOverRate, double phase, int frames) {
    Signal x(frames);
    for (int i = 0; i < frames; ++i) {
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequencyOverRate * i + phase));
    }
    return faded(x, 1);
}

Signal clippedNoise(double cutoff, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.4f);
    Signal x(20000);
    for (float& s : x) {
        s = noise(random);
    }
    if (cutoff < 0.5) {
        x = lowPassed(x, 1, cutoff);
    }
    for (float& s : x) {
        s = std::clamp(s, -0.5f, 0.5f);
    }
    return faded(x, 1);
}

// 1.4 s of the demo drum clip pushed 12 dB into the Orvanta3 limiter's
// -0.3 dB ceiling: flat-topped peaks and the limiter's distortion products up
// to the top of the band. Band-limited to 19.5 kHz first as a recording would
// be, or not (the clip's hi-hats are white noise up to the Nyquist frequency).
Signal limitedDrums(bool bandLimited) {
    const std::string clip = testing::TempDir() + "/true-peak-drums.wav";
    const std::string command = std::string(DEMOCLIP) + " " + clip + " 2 >/dev/null";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return {};
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(clip.c_str(), SFM_READ, &info);
    Signal input(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, input.data(), info.frames);
    sf_close(file);
    std::remove(clip.c_str());
    input.resize(std::min<std::size_t>(input.size(), 61740 * 2));
    if (bandLimited) {
        input = lowPassed(input, 2, 19500.0 / 44100.0);
    }

    PluginLibrary library;
    EXPECT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
    constexpr int kBlock = 512;
    EffectHost effect(44100.0, kBlock);
    EXPECT_TRUE(effect.open(library)) << effect.error();
    effect.setParameter(effect.findParameter("Make Up"), 0.5f);                       // +12 dB
    effect.setParameter(effect.findParameter("Out Ceiling"), (24.0f - 0.3f) / 24.0f); // -0.3 dB
    effect.resume();
    Signal output;
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    for (std::size_t at = 0; at + kBlock <= input.size() / 2; at += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            inL[i] = input[2 * (at + i)];
            inR[i] = input[2 * (at + i) + 1];
        }
        effect.process(inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
        for (int i = 0; i < kBlock; ++i) {
            output.push_back(outL[i]);
            output.push_back(outR[i]);
        }
    }
    effect.suspend();
    return faded(output, 2);
}

struct PeakCase {
    const char* name;
    int channels;
    std::function<Signal()> make;
};

const PeakCase kCases[] = {
    // Every sample 3 dB below the peaks, which lie halfway between samples.
    {"quarter-rate tone at 45 degrees", 1, [] { return tone(0.5, 0.25, M_PI / 4, 9600); }},
    // Seven sampling phases: the samples reach 0.9 dB below the peaks.
    {"tone at 3/7 of the rate", 1, [] { return tone(0.5, 3.0 / 7.0, M_PI / 7.0, 9600); }},
    {"tone at 0.45 of the rate", 1, [] { return tone(0.9, 0.45, 0.3, 9600); }},
    {"20 kHz at 48 kHz", 1, [] { return tone(0.5, 20.0 / 48.0, M_PI / 12.0, 9600); }},
    // Steady tones low in the band, whose crests the screen settles with the
    // refined 4x points, alone and under a faint tone near the Nyquist
    // frequency that only the steep high-pass sees.
    {"1 kHz at 44.1 kHz, -1 dB", 1, [] { return tone(0.891, 1000.0 / 44100.0, 0.2, 44100); }},
    {"tone at 0.2 of the rate", 1, [] { return tone(0.9, 0.2, 0.7, 9600); }},
    // Each crest a little above the last and halfway between two samples
    // (0.009 dB above them): the reading may lag the largest crest by no more
    // than the stated shortfall.
    {"tone at 1/44 of the rate swelling by 0.5 dB", 1,
     [] {
         Signal x = tone(0.8, 1.0 / 44.0, M_PI / 2.0 - 2.0 * M_PI * 11.5 / 44.0, 44000);
         for (std::size_t i = 0; i < x.size(); ++i) {
             x[i] *= static_cast<float>(std::pow(10.0, 0.5 / 20.0 * static_cast<double>(i) / x.size()));
         }
         return x;
     }},
    {"1 kHz under a faint tone at 0.49 of the rate", 1,
     [] {
         Signal x = tone(0.85, 1000.0 / 44100.0, 0.1, 44100);
         const Signal high = tone(0.05, 0.49, 0.5, 44100);
         for (std::size_t i = 0; i < x.size(); ++i) {
             x[i] += high[i];
         }
         return x;
     }},
    // Past the 4x interpolator's band: only the long one reads it.
    {"tone at 0.495 of the rate", 1, [] { return tone(0.8, 0.495, 0.4, 9600); }},
    {"short burst at 0.46 of the rate", 1, [] { return tone(0.7, 0.46, 1.0, 120); }},
    {"square at a quarter of the rate (+3 dB over)", 1,
     [] {
         Signal x(4000);
         for (std::size_t i = 0; i < x.size(); ++i) {
             x[i] = (i / 2) % 2 == 0 ? 0.7f : -0.7f;
         }
         return faded(x, 1);
     }},
    // Samples whose signs follow the interpolator between two of them, band-limited.
    {"band-limited worst-case over", 1,
     [] {
         Signal x(1200, 0.0f);
         for (int n = -12; n < 12; ++n) {
             x[600 + n] = std::sin(M_PI * (n - 0.5)) / (n - 0.5) > 0 ? 0.3f : -0.3f;
         }
         return lowPassed(x, 1, 0.45);
     }},
    {"hard-clipped band-limited noise", 1, [] { return clippedNoise(0.45, 5); }},
    {"limited drums", 2, [] { return limitedDrums(true); }},
    // Content as strong within the top 2 % of the band as elsewhere (white
    // noise clipped hard, the clip's unfiltered hi-hats limited), where the
    // 4x interpolator alone reads up to 0.6 dB low.
    {"hard-clipped white noise", 1, [] { return clippedNoise(0.5, 3); }},
    {"limited full-band drums", 2, [] { return limitedDrums(false); }},
};

class TruePeakAgainstReference : public testing::TestWithParam<PeakCase> {};

TEST_P(TruePeakAgainstReference, ReadsWhatAnIdealReconstructionReads) {
    const PeakCase& c = GetParam();
    const Signal signal = c.make();
    ASSERT_FALSE(signal.empty());
    const double reference = toDb(ReferencePeakMeter::truePeak(signal, c.channels));
    const double whole = toDb(meterPeak(signal, c.channels, signal.size()));
    EXPECT_NEAR(whole, reference, 0.1);
    // The screen passes every interval that could raise the peak by more than
    // the meter's stated shortfall: the long interpolator over the whole
    // signal reads at most 0.005 dB more, and never less.
    const double everywhere = toDb(meterPeak(signal, c.channels, signal.size(), false));
    EXPECT_LE(whole, everywhere);
    EXPECT_LE(everywhere - whole, 0.005);
    // How the stream is cut into blocks changes which crests the screen
    // settles, never the reading by more than that shortfall.
    for (std::size_t block : {1u, 333u}) {
        const double inBlocks = toDb(meterPeak(signal, c.channels, block));
        EXPECT_LE(inBlocks, everywhere) << "blocks of " << block;
        EXPECT_LE(everywhere - inBlocks, 0.005) << "blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(HardCases, TruePeakAgainstReference, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
});

TEST(TruePeakMeter, CountsSamplePeaksPerChannelAndClippedSamples) {
    TruePeakMeter meter(2, 0.5f);
    const float block[] = {0.1f, -0.25f, 0.5f, 0.0f, -0.75f, 0.2f};
    meter.add(block, 3);
    EXPECT_FLOAT_EQ(meter.samplePeak(0), 0.75f);
    EXPECT_FLOAT_EQ(meter.samplePeak(1), 0.25f);
    EXPECT_FLOAT_EQ(meter.samplePeak(), 0.75f);
    EXPECT_EQ(meter.clippedSamples(), 2);
    EXPECT_GE(meter.peak(), 0.75);
}

} // namespace
