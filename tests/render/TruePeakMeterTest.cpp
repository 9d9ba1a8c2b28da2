// Proves that the render tool's true-peak meter reads what an ideal
// reconstruction (ReferencePeakMeter) reads, within 0.1 dB, on the signals
// where meters go wrong: tones near the top of the band whose peaks lie
// between samples, intersample overs, clipped noise and drums pushed hard into
// the Orvanta3 limiter; that the figure does not depend on how the stream is
// cut into blocks; and how far it may read low on content that reaches up to
// the Nyquist frequency, which it does not separate from its image.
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

double meterPeak(const Signal& interleaved, int channels, std::size_t block) {
    TruePeakMeter meter(channels);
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
    double toleranceDb;
};

const PeakCase kCases[] = {
    // Every sample 3 dB below the peaks, which lie halfway between samples.
    {"quarter-rate tone at 45 degrees", 1, [] { return tone(0.5, 0.25, M_PI / 4, 9600); }, 0.1},
    // Seven sampling phases: the samples reach 0.9 dB below the peaks.
    {"tone at 3/7 of the rate", 1, [] { return tone(0.5, 3.0 / 7.0, M_PI / 7.0, 9600); }, 0.1},
    {"tone at 0.45 of the rate", 1, [] { return tone(0.9, 0.45, 0.3, 9600); }, 0.1},
    {"20 kHz at 48 kHz", 1, [] { return tone(0.5, 20.0 / 48.0, M_PI / 12.0, 9600); }, 0.1},
    {"short burst at 0.46 of the rate", 1, [] { return tone(0.7, 0.46, 1.0, 120); }, 0.1},
    {"square at a quarter of the rate (+3 dB over)", 1,
     [] {
         Signal x(4000);
         for (std::size_t i = 0; i < x.size(); ++i) {
             x[i] = (i / 2) % 2 == 0 ? 0.7f : -0.7f;
         }
         return faded(x, 1);
     },
     0.1},
    // Samples whose signs follow the interpolator between two of them, band-limited.
    {"band-limited worst-case over", 1,
     [] {
         Signal x(1200, 0.0f);
         for (int n = -12; n < 12; ++n) {
             x[600 + n] = std::sin(M_PI * (n - 0.5)) / (n - 0.5) > 0 ? 0.3f : -0.3f;
         }
         return lowPassed(x, 1, 0.45);
     },
     0.1},
    {"hard-clipped band-limited noise", 1, [] { return clippedNoise(0.45, 5); }, 0.1},
    {"limited drums", 2, [] { return limitedDrums(true); }, 0.1},
    // Content as strong within the top 2 % of the band as elsewhere (white
    // noise clipped hard, the clip's unfiltered hi-hats limited): the meter
    // reads low there, by this much at most.
    {"hard-clipped white noise", 1, [] { return clippedNoise(0.5, 3); }, 0.7},
    {"limited full-band drums", 2, [] { return limitedDrums(false); }, 0.7},
};

class TruePeakAgainstReference : public testing::TestWithParam<PeakCase> {};

TEST_P(TruePeakAgainstReference, ReadsWhatAnIdealReconstructionReads) {
    const PeakCase& c = GetParam();
    const Signal signal = c.make();
    ASSERT_FALSE(signal.empty());
    const double reference = toDb(ReferencePeakMeter::truePeak(signal, c.channels));
    const double whole = toDb(meterPeak(signal, c.channels, signal.size()));
    EXPECT_NEAR(whole, reference, c.toleranceDb);
    for (std::size_t block : {1u, 333u}) {
        EXPECT_NEAR(toDb(meterPeak(signal, c.channels, block)), whole, 1e-4) << "blocks of " << block;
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
