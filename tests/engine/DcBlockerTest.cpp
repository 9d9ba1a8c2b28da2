// Proves that the DC blocker subtracts the mean as it stood before each sample,
// that the mean follows with a one-second time constant, and that subnormal
// values are flushed so decaying state never turns subnormal.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/DcBlocker.h"
#include "engine/Subnormal.h"

namespace {

TEST(Subnormal, FlushesExactlyTheValuesWithAZeroExponent) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        double out;
    } cases[] = {{0.0, 0.0},         {-0.0, 0.0},          {DBL_MIN / 2, 0.0}, {-DBL_MIN / 2, 0.0}, {DBL_TRUE_MIN, 0.0},
                 {DBL_MIN, DBL_MIN}, {-DBL_MIN, -DBL_MIN}, {1.0, 1.0},         {-0.5, -0.5},        {inf, inf}};
    for (const Case& c : cases) {
        for (const double r : {flushSubnormal(c.in), flushSubnormalRarely(c.in)}) {
            EXPECT_EQ(r, c.out) << c.in;
            EXPECT_FALSE(std::signbit(r) && r == 0.0) << "zero must come out positive for " << c.in;
        }
        // The two-lane forms used by the audio loop agree lane by lane.
        for (const __m128d lanes :
             {flushSubnormal(_mm_set_pd(1.0, c.in)), flushSubnormalRarely(_mm_set_pd(1.0, c.in))}) {
            EXPECT_EQ(_mm_cvtsd_f64(lanes), c.out) << c.in;
            EXPECT_EQ(std::signbit(_mm_cvtsd_f64(lanes)), std::signbit(c.out)) << c.in;
            EXPECT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(lanes, lanes)), 1.0);
        }
    }
    EXPECT_TRUE(std::isnan(flushSubnormal(std::nan(""))));
    EXPECT_TRUE(std::isnan(flushSubnormalRarely(std::nan(""))));
}

TEST(DcBlocker, ConstantInputDecaysByOneMinusCoeffPerSample) {
    DcBlocker blocker;
    const double coeff = 1.0 / 44100.0;
    EXPECT_EQ(blocker.getCoeff(), coeff);
    double previous = blocker.filterSample(1.0);
    EXPECT_EQ(previous, 1.0);
    for (int n = 1; n < 1000; ++n) {
        const double out = blocker.filterSample(1.0);
        EXPECT_NEAR(out / previous, 1.0 - coeff, 1e-15) << n;
        previous = out;
    }
    // One second of DC leaves about 1/e.
    for (int n = 1000; n < 44100; ++n) {
        previous = blocker.filterSample(1.0);
    }
    EXPECT_NEAR(previous, std::exp(-1.0), 1e-4);

    blocker.clear();
    EXPECT_EQ(blocker.filterSample(0.25), 0.25);
}

TEST(DcBlocker, SampleRateSetsTheCoefficientAndKeepsTheMean) {
    DcBlocker blocker;
    blocker.filterSample(1.0);
    const double mean = blocker.getMean();
    blocker.setSampleRate(96000.0f);
    EXPECT_EQ(blocker.getCoeff(), 1.0 / 96000.0);
    EXPECT_EQ(blocker.getMean(), mean);
}

TEST(DcBlocker, DecayingMeanNeverTurnsSubnormal) {
    DcBlocker blocker;
    blocker.filterSample(1e-302); // the mean starts at 2.3e-307
    for (int n = 0; n < 200000; ++n) {
        blocker.filterSample(0.0);
        const double mean = blocker.getMean();
        ASSERT_TRUE(mean == 0.0 || std::fabs(mean) >= DBL_MIN) << n;
    }
    EXPECT_EQ(blocker.getMean(), 0.0);
    // A difference below the normal range comes out as zero.
    blocker.clear();
    EXPECT_EQ(blocker.filterSample(DBL_MIN / 4), 0.0);
}

} // namespace
