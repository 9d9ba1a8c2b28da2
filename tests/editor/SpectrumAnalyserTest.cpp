// Proves the analyser's numbers: the transform against a direct DFT, the
// level of a full-scale on-bin sine, silence and the 3 dB fall, and that an
// analyser switched off keeps its levels.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "FakeEffect.h"
#include "editor/SpectrumAnalyser.h"

namespace {

constexpr double pi = 3.14159265358979323846;

void fillSine(std::vector<float>& buffer, int bin, double amplitude) {
    for (int i = 0; i < 2048; ++i) {
        buffer[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * bin * i / 4096.0));
    }
}

TEST(SpectrumAnalyser, ConstructionAndWindow) {
    FakeEffect effect;
    SpectrumAnalyser analyser(&effect);
    EXPECT_EQ(analyser.isReady(), 1);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(analyser.getLevels()[i], 100.0);
    }
    const double* window = analyser.getWindow();
    EXPECT_NEAR(window[0], 0.0, 1e-15);    // 0.42 - 0.5 + 0.08
    EXPECT_NEAR(window[2047], 0.0, 1e-12); // symmetric end
    EXPECT_NEAR(window[1023], window[1024], 1e-15);
    EXPECT_NEAR(window[1023], 1.0, 1e-5); // peak in the middle
    EXPECT_EQ(window[2048], 0.0);
    EXPECT_EQ(window[4095], 0.0);
}

TEST(SpectrumAnalyser, MatchesDirectTransform) {
    FakeEffect effect;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int i = 0; i < 2048; ++i) {
        effect.left[i] = sample(random);
    }
    SpectrumAnalyser analyser(&effect);
    const double* levels = analyser.analyse(6);
    EXPECT_EQ(analyser.isReady(), 1);
    const double* window = analyser.getWindow();
    for (int bin : {0, 1, 5, 77, 1000, 1023, 1536, 2047}) {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < 2048; ++i) {
            sum += static_cast<double>(effect.left[i]) * window[i] * std::polar(1.0, -2.0 * pi * bin * i / 4096.0);
        }
        const double expected = -20.0 * std::log10(std::abs(sum) / 2048.0);
        EXPECT_NEAR(levels[bin], expected, 1e-9) << "bin " << bin;
    }
}

TEST(SpectrumAnalyser, FullScaleOnBinSineAndFall) {
    FakeEffect effect;
    fillSine(effect.right, 200, 1.0);
    SpectrumAnalyser analyser(&effect);
    const double* levels = analyser.analyse(7);
    // Coherent gain of the window (its mean, about 0.42) times one half for a
    // real sine: about 13.56 dB below full scale.
    double windowSum = 0.0;
    for (int i = 0; i < 2048; ++i) {
        windowSum += analyser.getWindow()[i];
    }
    const double expected = -20.0 * std::log10(0.5 * windowSum / 2048.0);
    EXPECT_NEAR(expected, 13.56, 0.01);
    EXPECT_NEAR(levels[200], expected, 0.01);
    EXPECT_GT(levels[180], levels[200] + 50.0);   // leakage outside the main lobe stays far down
    EXPECT_EQ(analyser.getLevels()[2048], 100.0); // never produced

    // Silence: the loud bin falls by 3 dB per analysis down to 100.
    std::fill(effect.right.begin(), effect.right.end(), 0.0f);
    const double loud = levels[200];
    for (int n = 1; n <= 5; ++n) {
        analyser.analyse(7);
        EXPECT_DOUBLE_EQ(levels[200], loud + 3.0 * n);
    }
    for (int n = 0; n < 40; ++n) {
        analyser.analyse(7);
    }
    for (int b = 0; b < 2048; ++b) {
        ASSERT_EQ(levels[b], 100.0) << "bin " << b;
    }
}

TEST(SpectrumAnalyser, OffKeepsLevels) {
    FakeEffect effect;
    fillSine(effect.left, 64, 0.5);
    SpectrumAnalyser analyser(&effect);
    const double before = analyser.analyse(6)[64];
    effect.analyserOff = 0.5f;
    std::fill(effect.left.begin(), effect.left.end(), 0.0f);
    EXPECT_EQ(analyser.analyse(6)[64], before);
    EXPECT_EQ(analyser.isReady(), 1);
    effect.analyserOff = 0.4999f;
    EXPECT_EQ(analyser.analyse(6)[64], before + 3.0);
}

} // namespace
