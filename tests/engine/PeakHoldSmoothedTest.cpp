// Proves the slow follower's attack coefficients and times for both modes, its
// slow release, what clear and a new sample rate keep, and that a mode change
// beside a new rate on another thread is free of data races (run under
// ThreadSanitizer in the tsan build) and leaves the coefficient of the last
// attack time and rate.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/PeakHoldSmoothed.h"

namespace {

struct AttackCase {
    float amount;
    double attackTimeMs;
    double attackCoeff;
    int samplesTo99Percent; // about attackTimeMs at 44100 Hz
};

class PeakHoldSmoothedAttack : public ::testing::TestWithParam<AttackCase> {};

TEST_P(PeakHoldSmoothedAttack, StepReaches99PercentAfterTheAttackTime) {
    const AttackCase c = GetParam();
    PeakHoldSmoothed follower;
    follower.setAttackAmount(c.amount);
    EXPECT_NEAR(follower.getAttackTimeMs(), c.attackTimeMs, 1e-12);
    EXPECT_NEAR(follower.getAttackCoeff(), c.attackCoeff, 1e-15);
    int n = 0;
    double envelope = 0.0;
    while (envelope < 0.99 && n < 100000) {
        envelope = follower.followerStep(1.0);
        ++n;
        ASSERT_LE(envelope, 1.0);
    }
    EXPECT_NEAR(n, c.samplesTo99Percent, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, PeakHoldSmoothedAttack,
                         ::testing::Values(AttackCase{0.7f, 35.29999941587448, 0.997046138129055, 1557},
                                           AttackCase{0.1f, 5.90000007301569, 0.9824564531347566, 260}));

TEST(PeakHoldSmoothed, HoldsThenReleasesByHalfEveryHalfSecond) {
    PeakHoldSmoothed follower;
    follower.setAttackAmount(0.1f);
    EXPECT_NEAR(follower.getReleaseFactor(), 0.9999685652477983, 1e-16);
    for (int n = 0; n < 5000; ++n) {
        follower.followerStep(1.0);
    }
    const double held = follower.getEnvelope();
    for (int n = 1; n <= 39; ++n) {
        ASSERT_EQ(follower.followerStep(0.0), held) << n;
    }
    EXPECT_EQ(follower.followerStep(0.0), held * follower.getReleaseFactor());
    for (int n = 41; n <= 39 + 22050; ++n) {
        follower.followerStep(0.0);
    }
    EXPECT_NEAR(follower.getEnvelope(), held * 0.5, 1e-12);
}

TEST(PeakHoldSmoothed, ClearKeepsTheHistoryAndANewRateClearsIt) {
    PeakHoldSmoothed follower;
    follower.setAttackAmount(0.7f);
    for (int n = 0; n < 3000; ++n) {
        follower.followerStep(1.0);
    }
    for (int n = 0; n < 10; ++n) {
        follower.followerStep(0.5);
    }
    follower.clear();
    EXPECT_EQ(follower.getEnvelope(), 0.0);
    EXPECT_EQ(follower.historyAt(0), 0.5);
    EXPECT_EQ(follower.historyAt(9), 0.5);

    follower.setSampleRate(96000.0f);
    EXPECT_EQ(follower.historyAt(0), 0.0);
    EXPECT_DOUBLE_EQ(follower.getReleaseFactor(), std::pow(0.5, 1.0 / 48000.0));
    // The attack keeps its time in milliseconds, so its coefficient changes.
    EXPECT_NEAR(follower.getAttackCoeff(), std::pow(0.01, 1.0 / (follower.getAttackTimeMs() * 96.0)), 1e-15);
}

TEST(PeakHoldSmoothed, AModeChangeBesideANewRateEndsWithTheLastPairsCoefficient) {
    PeakHoldSmoothed follower;
    follower.setAttackAmount(0.7f);
    constexpr int kChanges = 4000;
    std::thread rates([&] {
        for (int i = 0; i < kChanges; ++i) {
            follower.setSampleRate(i % 2 == 0 ? 44100.0f : 96000.0f);
        }
    });
    for (int i = 0; i < kChanges; ++i) {
        follower.setAttackAmount(i % 2 == 0 ? 0.7f : 0.1f);
    }
    rates.join();
    PeakHoldSmoothed last;
    last.setSampleRate(96000.0f);
    last.setAttackAmount(0.1f);
    EXPECT_EQ(follower.getAttackCoeff(), last.getAttackCoeff());
}

} // namespace
