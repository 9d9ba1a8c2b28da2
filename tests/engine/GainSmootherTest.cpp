// Proves the smoother's weights and its step against the direct 40-term
// weighted sum. The step keeps that sum with running sums in a different
// order, so results agree with the direct sum to within a few units in the
// last place: kTolerance (1e-15, about 5 ulp of a gain near 1.0) is stated
// wherever an exact figure is compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/GainSmoother.h"

namespace {

constexpr double kTolerance = 1e-15;

// The smoother written term by term, as a reference.
class DirectSmoother {
  public:
    explicit DirectSmoother(const GainSmoother& s) {
        for (int i = 0; i < 40; ++i) {
            kernel[i] = s.kernelAt(i);
        }
    }
    double step(double x) {
        unityRun = x >= 1.0 ? unityRun + 1 : 0;
        if (unityRun > 40) {
            return 1.0;
        }
        double y;
        if (x <= last) {
            if (!falling) {
                history.assign(39, last);
                falling = true;
            }
            y = kernel[39] * x;
            for (int k = 1; k <= 39; ++k) {
                y += kernel[39 - k] * history[k - 1];
            }
        } else {
            if (falling) {
                history.assign(39, last);
                falling = false;
            }
            y = kernel[0] * x;
            for (int k = 1; k <= 39; ++k) {
                y += kernel[k] * history[k - 1];
            }
        }
        history.insert(history.begin(), x);
        history.pop_back();
        last = y;
        return y;
    }

  private:
    double kernel[40];
    std::vector<double> history = std::vector<double>(39, 1.0);
    double last = 1.0;
    bool falling = false;
    int unityRun = 0;
};

TEST(GainSmoother, WeightsRiseLinearlyAndSumToOne) {
    GainSmoother smoother;
    double sum = 0.0;
    for (int i = 0; i < 40; ++i) {
        EXPECT_NEAR(smoother.kernelAt(i), 0.02 + 0.000125 * (2 * i + 1), 1e-15) << i;
        sum += smoother.kernelAt(i);
    }
    EXPECT_NEAR(smoother.kernelAt(0), 0.020125, 1e-15);
    EXPECT_NEAR(smoother.kernelAt(39), 0.029875, 1e-15);
    EXPECT_NEAR(sum, 1.0, kTolerance);
}

TEST(GainSmoother, FiguresFromTheInitialState) {
    {
        GainSmoother s; // a single falling target blends with a history of 1.0
        EXPECT_NEAR(s.smoothGain(0.5), 0.9850625, kTolerance);
        EXPECT_TRUE(s.isFalling());
        for (int n = 2; n < 40; ++n) {
            s.smoothGain(0.5);
        }
        EXPECT_NEAR(s.smoothGain(0.5), 0.5, kTolerance); // 40th: all 40 taps are 0.5
    }
    {
        GainSmoother s; // unity targets: the weights' sum for 40 steps, then exactly 1.0
        for (int n = 1; n <= 40; ++n) {
            ASSERT_NEAR(s.smoothGain(1.0), 1.0, kTolerance) << n;
        }
        for (int n = 41; n <= 100; ++n) {
            ASSERT_EQ(s.smoothGain(1.0), 1.0) << n;
        }
    }
    {
        GainSmoother s; // a target equal to the last output counts as falling
        s.smoothGain(1.0);
        const double last = s.last();
        s.smoothGain(last);
        EXPECT_TRUE(s.isFalling());
    }
}

TEST(GainSmoother, RisingAfterFallingBlendsWithTheLastOutput) {
    GainSmoother s;
    for (int n = 0; n < 60; ++n) {
        s.smoothGain(0.25);
    }
    const double last = s.last();
    EXPECT_NEAR(s.smoothGain(1.0), 0.020125 * 1.0 + (1.0 - 0.020125) * last, kTolerance);
    EXPECT_FALSE(s.isFalling());
    for (int k = 1; k < 39; ++k) {
        EXPECT_EQ(s.historyAt(k), last) << k; // refilled with the last output
    }
    EXPECT_EQ(s.historyAt(0), 1.0);
}

TEST(GainSmoother, AboveFortyUnityTargetsTheStateFreezes) {
    GainSmoother s;
    for (int n = 0; n < 50; ++n) {
        s.smoothGain(0.3);
    }
    for (int n = 0; n < 40; ++n) {
        s.smoothGain(1.0);
    }
    const double frozenLast = s.last();
    const double frozenNewest = s.historyAt(0);
    for (int n = 0; n < 1000; ++n) {
        ASSERT_EQ(s.smoothGain(1.0), 1.0);
    }
    EXPECT_EQ(s.last(), frozenLast);
    EXPECT_EQ(s.historyAt(0), frozenNewest);
    EXPECT_EQ(s.getUnityRun(), 41); // saturates instead of overflowing
    // The next lower target continues from the frozen state.
    GainSmoother reference;
    for (int n = 0; n < 50; ++n) {
        reference.smoothGain(0.3);
    }
    for (int n = 0; n < 40; ++n) {
        reference.smoothGain(1.0);
    }
    EXPECT_EQ(s.smoothGain(0.6), reference.smoothGain(0.6));
}

TEST(GainSmoother, FollowsTheDirectSumOnAnIrregularTarget) {
    GainSmoother smoother;
    DirectSmoother direct(smoother);
    std::uint32_t seed = 12345;
    double worst = 0.0;
    for (int n = 0; n < 200000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double u = static_cast<double>(seed >> 8) / 16777216.0;
        // Stretches of unity, slow ramps and jumps, as a limiter produces.
        double target;
        switch ((n / 500) % 4) {
        case 0:
            target = 1.0;
            break;
        case 1:
            target = 0.2 + 0.8 * u;
            break;
        case 2:
            target = 0.5 + 0.1 * std::sin(n * 0.01);
            break;
        default:
            target = u < 0.05 ? 0.1 : 0.9;
            break;
        }
        const double a = smoother.smoothGain(target);
        const double b = direct.step(target);
        worst = std::max(worst, std::fabs(a - b));
        ASSERT_NEAR(a, b, 1e-13) << n;
    }
    RecordProperty("worstDifference", std::to_string(worst));
}

TEST(GainSmoother, ResetRestoresTheInitialState) {
    GainSmoother s;
    for (int n = 0; n < 30; ++n) {
        s.smoothGain(0.4);
    }
    s.reset();
    GainSmoother fresh;
    for (double x : {0.5, 0.7, 1.0, 0.2}) {
        EXPECT_EQ(s.smoothGain(x), fresh.smoothGain(x));
    }
}

} // namespace
