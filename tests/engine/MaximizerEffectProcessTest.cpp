// Proves the audio loop: latency and fade-in after a reset, transparency below
// the limit, the brick wall above it, the silence logic, accumulate mode,
// meter reports, spectrum frames, non-finite input and block independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "EngineTestSupport.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Period is in samples and phase in radians; each value is computed in double and rounded to float
// once.
std::vector<float> sine(std::size_t n, double amplitude, double period, double phase = 0.0) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * static_cast<double>(i) / period + phase));
    }
    return s;
}

// Deterministic noise in -1..1.
std::vector<float> noise(std::size_t n, std::uint32_t seed, double amplitude) {
    std::vector<float> s(n);
    for (auto& v : s) {
        // Advances a linear congruential generator. The seed is a by-value parameter, so the same
        // seed always gives the same sequence and the caller's value never changes.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 lie in [0, 2), so subtracting 1 gives [-1, 1) before the
        // amplitude is applied.
        v = static_cast<float>(amplitude * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
    }
    return s;
}

// After resume, the first 40 outputs are exact zeros: the 39-sample delay line starts empty, and
// input 0 is scaled by sin(0) = 0 and leaves at index 39. Input 1 is the first to come out with a
// value, at index 1 + 39 = 40.
TEST(MaximizerProcess, AfterResetFortyZerosThenTheSecondInputSample) {
    EffectProbe e;
    e.resume();
    std::vector<float> left = noise(200, 1, 0.5), right = noise(200, 2, 0.5);
    const std::vector<float> inLeft = left, inRight = right;
    runReplacing(e, left, right, 200);
    for (int n = 0; n < 40; ++n) {
        ASSERT_EQ(left[n], 0.0f) << n;
        ASSERT_EQ(right[n], 0.0f) << n;
    }
    // Sample 2 entered scaled by sin(0.05 pi/2) (fresh DC blocker: unchanged
    // otherwise) and leaves at sample 41 with unity gain.
    const double s1 = std::sin(1 * 0.05 * 1.5707963267948966);
    EXPECT_FLOAT_EQ(left[40], static_cast<float>(inLeft[1] * s1));
    EXPECT_FLOAT_EQ(right[40], static_cast<float>(inRight[1] * s1));
}

TEST(MaximizerProcess, BelowTheLimitEverySampleLeaves39SamplesLaterDcBlocked) {
    EffectProbe e;
    std::vector<float> left = sine(5000, 0.9, 97.0), right = noise(5000, 3, 0.6);
    // Adds a DC offset so that the blocker's effect shows in the comparison.
    for (auto& v : left)
        v += 0.05f; // some DC to remove
    const std::vector<float> inLeft = left, inRight = right;
    runReplacing(e, left, right, 5000);
    // The blocker sees the fade-scaled input from sample 2 on (sample 1 is
    // scaled by 0 and takes the silent path, which clears the blockers).
    DcBlocker refLeft, refRight;
    std::vector<double> expectLeft(5000), expectRight(5000);
    // The fade counter takes the values 1, 3, ..., 19 for inputs 1 to 10 and then passes 20. From
    // input 11 on, samples enter unscaled; for example, input 10 is scaled by sin(0.95 * pi/2).
    int fade = 1;
    for (int n = 1; n < 5000; ++n) {
        double l = inLeft[n], r = inRight[n];
        if (fade <= 20) {
            const double s = std::sin(fade * 0.05 * 1.5707963267948966);
            l *= s;
            r *= s;
            fade += 2;
        }
        expectLeft[n] = refLeft.filterSample(l);
        expectRight[n] = refRight.filterSample(r);
    }
    // Comparison starts at input 12, past the last faded input (10), and stops where the delayed
    // output would run past the buffer.
    for (int n = 12; n + 39 < 5000; ++n) {
        ASSERT_FLOAT_EQ(left[n + 39], static_cast<float>(expectLeft[n])) << n;
        ASSERT_FLOAT_EQ(right[n + 39], static_cast<float>(expectRight[n])) << n;
    }
}

TEST(MaximizerProcess, PeaksNeverExceedTheCeiling) {
    // Six runs: three ceiling settings on parameter 0, each with parameter 4 off and on.
    for (float ceiling : {1.0f, 0.5f, 0.0f}) {
        for (float mode : {0.0f, 1.0f}) {
            EffectProbe e;
            e.setParameter(0, ceiling);
            e.setParameter(1, 0.25f); // +6 dB: sine peaks of 2.0
            e.setParameter(4, mode);
            std::vector<float> left = sine(20000, 1.0, 441.0), right = sine(20000, 1.0, 300.0, 1.0);
            // and a few sharp transients
            for (int n = 5000; n < 20000; n += 1777)
                left[n] = 1.0f;
            // Blocks of 256 make the transients and sine peaks fall inside blocks and across block
            // edges.
            runReplacing(e, left, right, 256);
            // The peak must stay under the ceiling and still reach 95% of it, so a limiter that
            // only attenuated heavily would fail the second check.
            const double bound = 0.999999 * e.ceiling();
            float peak = 0.0f;
            for (std::size_t n = 0; n < left.size(); ++n) {
                peak = std::max({peak, std::fabs(left[n]), std::fabs(right[n])});
            }
            EXPECT_LE(peak, static_cast<float>(bound)) << ceiling << " " << mode;
            EXPECT_GT(peak, static_cast<float>(0.95 * bound)) << ceiling << " " << mode;
        }
    }
}

TEST(MaximizerProcess, TheLimitedSignalIsDelayedBy39Samples) {
    EffectProbe e;
    // A square wave of +-0.3 with a 50-sample half period, well below the limit.
    std::vector<float> left(4000, 0.0f), right(4000, 0.0f);
    for (int n = 0; n < 4000; ++n)
        left[n] = right[n] = (n / 50) % 2 ? 0.3f : -0.3f; // square wave
    left[2000] = right[2000] = 2.0f;                      // an isolated spike above full scale
    runReplacing(e, left, right, 4000);
    // The spike at 2000 must come out at 2039 just under full scale: the gain drops for it in time
    // instead of shifting or clipping it.
    EXPECT_LE(std::fabs(left[2039]), 0.999999f);
    EXPECT_GT(std::fabs(left[2039]), 0.99f);
    // With a magnitude comparator, max_element returns the first largest sample after 1500, so any
    // equal or larger sample elsewhere would move peakAt.
    const auto peakAt = std::max_element(left.begin() + 1500, left.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                        left.begin();
    EXPECT_EQ(peakAt, 2039);
}

TEST(MaximizerProcess, SilenceInsideASignal) {
    EffectProbe e;
    std::vector<float> left = sine(3000, 0.5, 100.0), right = sine(3000, 0.5, 100.0);
    for (int n = 1000; n < 1100; ++n) {
        // Silent within +-1e-5: the float nearest 1e-5 still counts as silence.
        left[n] = n % 2 ? 9.999999747378752e-06f : -9.999999747378752e-06f;
        right[n] = 0.0f;
    }
    runReplacing(e, left, right, 3000);
    // The first 40 silent samples are processed: the delay still emits the sine.
    int nonZero = 0;
    for (int n = 1000; n < 1040; ++n)
        nonZero += left[n] != 0.0f;
    EXPECT_GT(nonZero, 30);
    // Once the delay has drained, the silent path writes exact zeros to both channels.
    for (int n = 1040; n < 1100; ++n) {
        ASSERT_EQ(left[n], 0.0f) << n;
        ASSERT_EQ(right[n], 0.0f) << n;
    }
    // 1e-5 itself (widened to double, a hair above) is signal.
    EffectProbe f;
    // A constant just above 1e-5 on one channel keeps the effect on the signal path (active 1).
    std::vector<float> l(100, 1.0001e-05f), r(100, 0.0f);
    runReplacing(f, l, r, 100);
    EXPECT_EQ(f.active(), 1);
    EffectProbe g;
    std::vector<float> l2(100, 9.999999747378752e-06f), r2(100, -9.999999747378752e-06f);
    runReplacing(g, l2, r2, 100);
    EXPECT_EQ(g.active(), 0);
}

TEST(MaximizerProcess, AfterResumeSilenceTakesTheSilentPathAtOnce) {
    EffectProbe e;
    std::vector<float> left = sine(500, 0.5, 100.0), right = left;
    runReplacing(e, left, right, 500);
    EXPECT_EQ(e.active(), 1);
    e.suspend();
    e.resume();
    // Right after resume, a single silent sample switches to the silent path, with no 40-sample
    // drain first.
    std::vector<float> quiet(1, 0.0f), quiet2(1, 0.0f);
    runReplacing(e, quiet, quiet2, 1);
    EXPECT_EQ(e.active(), 0);
}

TEST(MaximizerProcess, AccumulateAddsAndLeavesSilenceUntouched) {
    // Both probes get the same input; one overwrites its output and the other adds to a buffer
    // prefilled with 0.25.
    EffectProbe replacing, accumulating;
    std::vector<float> left = sine(6000, 0.8, 123.0), right = noise(6000, 9, 0.7);
    for (int n = 3000; n < 3500; ++n)
        left[n] = right[n] = 0.0f;
    std::vector<float> outL(6000), outR(6000), accL(6000, 0.25f), accR(6000, 0.25f);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    float* acc[2] = {accL.data(), accR.data()};
    replacing.processReplacing(in, out, 6000);
    accumulating.process(in, acc, 6000);
    for (int n = 0; n < 6000; ++n) {
        // Exact equality: accumulate mode adds the same float output that replacing mode writes.
        ASSERT_EQ(accL[n], 0.25f + outL[n]) << n;
        ASSERT_EQ(accR[n], 0.25f + outR[n]) << n;
    }
    // Input 3100 is 100 samples into the silent stretch, past the 40-sample drain, so the
    // accumulator keeps its 0.25.
    EXPECT_EQ(accL[3100], 0.25f);
}

TEST(MaximizerProcess, NoFramesLeaveOutputsAndStateUntouched) {
    EffectProbe e;
    std::vector<float> left(8, 0.5f), right(8, 0.5f);
    float* io[2] = {left.data(), right.data()};
    // Zero and negative frame counts must return without touching buffers or state.
    e.processReplacing(io, io, 0);
    e.processReplacing(io, io, -5);
    e.process(io, io, -1);
    EXPECT_EQ(left[0], 0.5f);
    // The fade counter stays at 0, so no sample was consumed.
    EXPECT_EQ(e.fadeIn(), 0);
}

TEST(MaximizerProcess, MeterReportsEvery4097Samples) {
    for (float meters : {0.0f, 1.0f}) {
        EffectProbe e;
        CountingEditor* editor = e.addEditor();
        e.setParameter(3, meters);
        // 4097 * 3 + 10 samples in blocks of 4096, so reports fall inside blocks rather than on
        // block edges.
        std::vector<float> left = sine(4097 * 3 + 10, 0.5, 64.0), right = sine(4097 * 3 + 10, 0.25, 64.0);
        std::vector<float> outL = left, outR = right;
        // Report k happens at sample 4097 k (counting from 1): its values are
        // the peaks of the 4096 samples before.
        runReplacing(e, outL, outR, 4096);
        EXPECT_EQ(editor->meterPosts, 3);
        float peakL = 0.0f, peakR = 0.0f;
        // Report 3 comes at sample 4097 * 3 counting from 1, which is index 12290; its peaks cover
        // indices 8194 to 12289.
        for (int n = 4097 * 2; n < 4097 * 3 - 1; ++n) {
            peakL = std::max(peakL, std::fabs(outL[n]));
            peakR = std::max(peakR, std::fabs(outR[n]));
        }
        // With parameter 3 at 1, the reported values read 0 instead of the peaks.
        EXPECT_EQ(e.getDisplayValue(9), meters < 0.5f ? peakL : 0.0f);
        EXPECT_EQ(e.getDisplayValue(10), meters < 0.5f ? peakR : 0.0f);
    }
}

TEST(MaximizerProcess, SpectrumFramesEvery2049SamplesTimesTheFrameCycle) {
    // Each case pairs a rate and parameter 2 with an input length and the frame count it must
    // produce. 44100 gives one frame per 2049 samples; 96000 gives 2 frames in 2049 * 4 samples,
    // and 192000 gives 2 in 2049 * 8.
    struct Case {
        float rate;
        float spectrum;
        int samples;
        int frames;
    } cases[] = {{44100.0f, 0.0f, 2049 * 3, 3},
                 {96000.0f, 0.0f, 2049 * 4, 2},
                 {192000.0f, 0.0f, 2049 * 8, 2},
                 {44100.0f, 1.0f, 2049 * 3, 3}};
    for (const Case& c : cases) {
        EffectProbe e;
        e.setSampleRate(c.rate);
        e.setParameter(2, c.spectrum);
        CountingEditor* editor = e.addEditor();
        std::vector<float> left = sine(c.samples, 0.5, 50.0), right = sine(c.samples, 0.3, 70.0);
        std::vector<float> outL = left, outR = right;
        runReplacing(e, outL, outR, 333);
        EXPECT_EQ(editor->spectrumPosts, c.frames) << c.rate;
        const auto* frameLeft = static_cast<const float*>(e.getDisplayBuffer(6));
        const auto* frameRight = static_cast<const float*>(e.getDisplayBuffer(7));
        ASSERT_NE(frameLeft, nullptr);
        // The last frame captured is the output of its 2048 samples (no fade
        // any more), then zeros up to 4096.
        const int start = c.samples - 2049 * (e.cycle());
        for (int i = 0; i < 2048; ++i) {
            ASSERT_EQ(frameLeft[i], c.spectrum < 0.5f ? outL[start + i] : 0.0f) << c.rate << " " << i;
            ASSERT_EQ(frameRight[i], c.spectrum < 0.5f ? outR[start + i] : 0.0f) << c.rate << " " << i;
        }
        for (int i = 2048; i < 4096; ++i) {
            ASSERT_EQ(frameLeft[i], 0.0f);
        }
        EXPECT_EQ(e.getDisplayBuffer(5), nullptr);
    }
}

TEST(MaximizerProcess, ResetPublishesAnEmptyFrameAndClearsTheMeters) {
    EffectProbe e;
    std::vector<float> left = sine(9000, 0.5, 50.0), right = left;
    // 9000 samples produce several frames, so display buffer 6 holds output before the suspend.
    runReplacing(e, left, right, 512);
    const auto* before = static_cast<const float*>(e.getDisplayBuffer(6));
    ASSERT_NE(std::count(before, before + 2048, 0.0f), 2048);
    EXPECT_GT(e.getDisplayValue(9), 0.0f);
    // Suspend must replace both published frames with 4096 zeros and reset value 9 to 0.
    e.suspend();
    const auto* after = static_cast<const float*>(e.getDisplayBuffer(6));
    const auto* afterRight = static_cast<const float*>(e.getDisplayBuffer(7));
    EXPECT_EQ(std::count(after, after + 4096, 0.0f), 4096);
    EXPECT_EQ(std::count(afterRight, afterRight + 4096, 0.0f), 4096);
    EXPECT_EQ(e.getDisplayValue(9), 0.0f);
}

TEST(MaximizerProcess, NonFiniteInputCountsAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EffectProbe poisoned, clean;
    poisoned.setParameter(1, 0.5f);
    clean.setParameter(1, 0.5f);
    std::vector<float> left = sine(8000, 0.7, 77.0), right = noise(8000, 5, 0.7);
    std::vector<float> badL = left, badR = right;
    const float bad[] = {nan, inf, -inf, -nan};
    // Forty non-finite values spread over indices 1000 to 2602, with the clean input holding 0.0
    // at the same indices.
    for (int n = 0; n < 40; ++n) {
        badL[1000 + n * 37] = bad[n % 4];
        badR[1003 + n * 41] = bad[(n + 1) % 4];
        left[1000 + n * 37] = 0.0f;
        right[1003 + n * 41] = 0.0f;
    }
    runReplacing(poisoned, badL, badR, 256);
    runReplacing(clean, left, right, 256);
    // Poisoned and clean runs must match bit for bit, so a non-finite sample leaves no trace in
    // gain, delay or filter state.
    for (int n = 0; n < 8000; ++n) {
        ASSERT_TRUE(std::isfinite(badL[n]) && std::isfinite(badR[n])) << n;
        ASSERT_LE(std::fabs(badL[n]), 0.999999f) << n;
        ASSERT_EQ(badL[n], left[n]) << n;
        ASSERT_EQ(badR[n], right[n]) << n;
    }
}

TEST(MaximizerProcess, BlockBoundariesChangeNothing) {
    // Parameter and program changes at fixed sample positions, blocks of
    // different lengths: the output is the same.
    const int total = 30000;
    // Amplitude 1.2 exceeds full scale, so the limiter works throughout.
    const std::vector<float> left = sine(total, 1.2, 211.0), right = noise(total, 11, 0.9);
    auto render = [&](const std::vector<int>& blocks) {
        EffectProbe e;
        e.setSampleRate(48000.0f);
        e.resume();
        std::vector<float> outL(total), outR(total);
        int at = 0, b = 0;
        while (at < total) {
            // The block list repeats cyclically.
            int n = std::min(blocks[b++ % blocks.size()], total - at);
            // changes fall on block boundaries of every split: at multiples of 1000
            const int next = (at / 1000 + 1) * 1000;
            n = std::min(n, next - at);
            float* in[2] = {const_cast<float*>(left.data()) + at, const_cast<float*>(right.data()) + at};
            float* out[2] = {outL.data() + at, outR.data() + at};
            e.processReplacing(in, out, n);
            at += n;
            if (at % 1000 == 0) {
                const int k = at / 1000;
                // Parameter 1 cycles through k % 7 / 6 (0 to 1); parameter 0 steps down by 0.1 per
                // k % 5.
                e.setParameter(1, static_cast<float>(k % 7) / 6.0f);
                e.setParameter(0, 1.0f - static_cast<float>(k % 5) * 0.1f);
                // The program changes at every ninth thousand, alternating between 0 and 1.
                if (k % 9 == 0)
                    e.setProgram(k % 2);
            }
        }
        return std::make_pair(outL, outR);
    };
    // One 1000-sample block per change interval is the reference split.
    const auto whole = render({1000});
    // Splits of single samples, mixed odd lengths, and 4096 (cut to 1000 by the boundaries).
    for (const std::vector<int>& blocks : {std::vector<int>{1}, std::vector<int>{7, 64, 333}, std::vector<int>{4096}}) {
        const auto split = render(blocks);
        ASSERT_EQ(split.first, whole.first);
        ASSERT_EQ(split.second, whole.second);
    }
}

TEST(MaximizerProcess, ResetTwiceEqualsResetOnce) {
    const std::vector<float> left = sine(6000, 1.5, 150.0), right = noise(6000, 21, 1.0);
    // Each run processes the input, resets the given number of times, processes the input again
    // and returns the second left output.
    auto run = [&](int resets) {
        EffectProbe e;
        std::vector<float> l = left, r = right;
        runReplacing(e, l, r, 512);
        for (int i = 0; i < resets; ++i)
            e.resetState();
        l = left;
        r = right;
        runReplacing(e, l, r, 512);
        return l;
    };
    EXPECT_EQ(run(1), run(2));
}

} // namespace
