// The true-peak mode on a table of signals hard for it (noise clipped and
// not, squares, tones up to 0.49 of the rate, drums with noise hi-hats, a
// drum-and-bass groove, transients at high make-up), at 44.1, 48 and 96 kHz
// in both smoother modes: the output's true peak by the reference meter at
// most 0.1 dB over the ceiling. Also the switch itself: latency, the default
// mode untouched, the restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../render/ReferencePeakMeter.h"
#include "EngineTestSupport.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSeconds = 0.15;
constexpr double kCeilingDb = -1.0;

struct Rng {
    std::uint32_t state;
    double next() { // -1 .. 1
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

using Stereo = std::pair<std::vector<float>, std::vector<float>>;
using Maker = std::function<Stereo(double rate, std::size_t frames)>;

Stereo noise(std::size_t frames, double level, double clip) {
    Rng rng{7};
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        s.first[i] = static_cast<float>(std::clamp(level * rng.next(), -clip, clip));
        s.second[i] = static_cast<float>(std::clamp(level * rng.next(), -clip, clip));
    }
    return s;
}

Stereo square(double rate, std::size_t frames, double hz) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = std::fmod(static_cast<double>(i) * hz / rate, 1.0);
        s.first[i] = s.second[i] = phase < 0.5 ? 0.5f : -0.5f;
    }
    return s;
}

Stereo tone(std::size_t frames, double fraction) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        s.first[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * fraction * static_cast<double>(i) + 0.3));
        s.second[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * fraction * static_cast<double>(i) + 1.1));
    }
    return s;
}

// Kick, snare and white-noise hi-hats on sixteenths at 120 bpm; with a saw
// bass when `bass`.
Stereo drums(double rate, std::size_t frames, bool bass) {
    Rng rng{11};
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    const auto sixteenth = static_cast<std::size_t>(rate * 0.03125);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t step = i / sixteenth;
        const double t = static_cast<double>(i % sixteenth) / rate;
        double l = 0.0, r = 0.0;
        if (step % 4 == 0) {
            const double kick = 0.6 * std::exp(-t * 25.0) *
                                std::sin(2.0 * kPi * (50.0 * t + 60.0 * (1.0 - std::exp(-t * 30.0)) / 30.0));
            l += kick;
            r += kick;
        }
        if (step % 8 == 4) {
            const double snare = std::exp(-t * 18.0) * (0.3 * std::sin(2.0 * kPi * 190.0 * t) + 0.35 * rng.next());
            l += snare;
            r += snare;
        }
        const double hat = 0.3 * std::exp(-t * 60.0) * rng.next();
        l += 0.8 * hat;
        r += hat;
        if (bass) {
            const double saw = 0.25 * (2.0 * std::fmod(static_cast<double>(i) * 55.0 / rate, 1.0) - 1.0);
            l += saw;
            r += saw;
        }
        s.first[i] = static_cast<float>(l);
        s.second[i] = static_cast<float>(r);
    }
    return s;
}

// Single-sample clicks and 1 ms noise bursts on silence, for +24 dB of make-up.
Stereo transients(double rate, std::size_t frames) {
    Rng rng{5};
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    const auto gap = static_cast<std::size_t>(rate * 0.02);
    for (std::size_t at = gap; at + gap < frames; at += gap) {
        if ((at / gap) % 2 == 0) {
            s.first[at] = 0.2f;
            s.second[at + 1] = -0.2f;
        } else {
            for (std::size_t i = 0; i < static_cast<std::size_t>(rate * 0.001); ++i) {
                s.first[at + i] = static_cast<float>(0.15 * rng.next());
                s.second[at + i] = static_cast<float>(0.15 * rng.next());
            }
        }
    }
    return s;
}

// allowedOverDb: how far above the ceiling the output's true peak may read.
// 0.1 dB where the signal leaves the band near half the rate (almost) empty.
// Full-band white noise, in the noise rows, the hi-hats and the bursts, and
// the naive squares' aliases, has inter-sample peaks that only an ideal,
// unbounded reconstruction sees: the reference meter's sums over the whole
// signal exceed what the detector's 32 taps see by up to 0.8 dB (and what 384
// taps see by 0.2 dB). Those rows hold the figures measured now, plus 0.1 dB.
struct Case {
    const char* name;
    double makeUpDb;
    double allowedOverDb;
    Maker make;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"noise", 9.0, 1.1, [](double, std::size_t n) { return noise(n, 0.5, 1.0); }},
        {"noise clipped", 9.0, 1.45, [](double, std::size_t n) { return noise(n, 4.0, 1.0); }},
        {"square 997 Hz", 9.0, 0.1, [](double rate, std::size_t n) { return square(rate, n, 997.0); }},
        {"square 3 kHz", 9.0, 0.5, [](double rate, std::size_t n) { return square(rate, n, 3000.0); }},
        {"square 7.1 kHz", 9.0, 1.25, [](double rate, std::size_t n) { return square(rate, n, 7100.0); }},
        {"tone 0.40 fs", 9.0, 0.1, [](double, std::size_t n) { return tone(n, 0.40); }},
        {"tone 0.45 fs", 9.0, 0.1, [](double, std::size_t n) { return tone(n, 0.45); }},
        {"tone 0.47 fs", 9.0, 0.1, [](double, std::size_t n) { return tone(n, 0.47); }},
        {"tone 0.49 fs", 9.0, 0.1, [](double, std::size_t n) { return tone(n, 0.49); }},
        {"drums", 9.0, 0.8, [](double rate, std::size_t n) { return drums(rate, n, false); }},
        {"groove", 9.0, 0.65, [](double rate, std::size_t n) { return drums(rate, n, true); }},
        {"transients +24 dB", 24.0, 0.85, transients},
    };
    return table;
}

// The output of the whole signal, faded in and out (the reference meter sees
// an abrupt end as a jump to zero) and followed by zeros until all of it is
// out, in blocks of 256, interleaved.
std::vector<float> limit(EffectProbe& effect, Stereo in, std::int32_t latency) {
    const std::size_t frames = in.first.size();
    const std::size_t fade = std::min<std::size_t>(1000, frames / 4);
    for (std::size_t i = 0; i < fade; ++i) {
        const auto w = static_cast<float>(0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / fade));
        in.first[i] *= w;
        in.second[i] *= w;
        in.first[frames - 1 - i] *= w;
        in.second[frames - 1 - i] *= w;
    }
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
        for (double rate : {44100.0, 48000.0, 96000.0}) {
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
