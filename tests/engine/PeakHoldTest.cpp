// Proves the fast follower's jump, 39-sample hold, release by 0.5 ms halving
// and the floor taken from the magnitude stored 38 samples earlier.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/PeakHold.h"

namespace {

TEST(PeakHold, HoldsAPeakFor39SamplesThenReleasesTowardsTheFloor) {
    PeakHold follower;
    const double factor = 0.9690537042505941;
    EXPECT_NEAR(follower.getReleaseFactor(), factor, 1e-16);
    EXPECT_EQ(follower.followerStep(-1.0), 1.0); // the magnitude counts
    for (int n = 1; n <= 39; ++n) {
        ASSERT_EQ(follower.followerStep(0.5), 1.0) << n;
    }
    double expected = follower.getReleaseFactor();
    EXPECT_EQ(follower.followerStep(0.5), expected); // 40th after the peak
    for (int n = 41; n < 400; ++n) {
        expected = std::max(expected * follower.getReleaseFactor(), 0.5);
        ASSERT_EQ(follower.followerStep(0.5), expected) << n;
    }
    EXPECT_EQ(follower.followerStep(0.5), 0.5);
}

TEST(PeakHold, AnInputEqualToTheEnvelopeRestartsTheHold) {
    PeakHold follower;
    follower.followerStep(1.0);
    for (int n = 0; n < 20; ++n) {
        follower.followerStep(0.25);
    }
    EXPECT_EQ(follower.followerStep(1.0), 1.0);
    EXPECT_EQ(follower.getHoldCount(), 0);
    for (int n = 1; n <= 39; ++n) {
        ASSERT_EQ(follower.followerStep(0.25), 1.0) << n;
    }
    EXPECT_LT(follower.followerStep(0.25), 1.0);
}

TEST(PeakHold, ReleaseNeverFallsBelowTheMagnitude38SamplesBack) {
    PeakHold follower;
    follower.followerStep(1.0);
    // Hold period: magnitudes 0.9, 0.8, then small ones.
    follower.followerStep(0.9);
    follower.followerStep(0.8);
    for (int n = 3; n <= 39; ++n) {
        follower.followerStep(0.01);
    }
    // First release step reads the entry stored second (0.8): the decayed
    // envelope (0.969) is above it; the next reads 0.01-entries.
    EXPECT_EQ(follower.followerStep(0.01), follower.getReleaseFactor());
    // A long decay ends at the floor of the recent magnitudes.
    for (int n = 0; n < 2000; ++n) {
        follower.followerStep(0.01);
    }
    EXPECT_EQ(follower.getEnvelope(), 0.01);
}

TEST(PeakHold, SampleRateChangesOnlyTheReleaseAndClearForgetsEverything) {
    PeakHold follower;
    follower.followerStep(0.7);
    follower.setSampleRate(96000.0f);
    EXPECT_DOUBLE_EQ(follower.getReleaseFactor(), std::pow(0.5, 1.0 / 48.0));
    EXPECT_EQ(follower.getEnvelope(), 0.7);
    follower.clear();
    EXPECT_EQ(follower.getEnvelope(), 0.0);
    EXPECT_EQ(follower.followerStep(0.1), 0.1);
}

} // namespace
