// Proves the meter feed's bookkeeping: 4096 counted samples, then a report
// on the next one, which is not counted; peaks are magnitudes per channel,
// held at 0 while the meters are off; silent samples count without a value;
// clear silences the reported values.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "engine/MeterFeed.h"

namespace {

const std::atomic<float> kMetersOn{0.0f};
const std::atomic<float> kMetersOff{1.0f};

TEST(MeterFeed, ReportsTheLargestMagnitudesOfEachPeriod) {
    MeterFeed feed;
    std::int32_t count = feed.getCount();
    __m128d peaks = feed.getPeaks();
    int reports = 0;
    const auto report = [&] { ++reports; };
    for (std::int32_t n = 0; n < MeterFeed::kPeriod; ++n) {
        const double left = n == 100 ? -0.75 : 0.25;
        const double right = n == 4094 ? 0.5 : -0.125;
        // Silent samples count too, and leave the peaks.
        if (n % 7 == 0) {
            MeterFeed::skip(count, report);
        } else {
            MeterFeed::add(count, peaks, _mm_set_pd(right, left), kMetersOn, report);
        }
    }
    EXPECT_EQ(reports, 0);
    MeterFeed::add(count, peaks, _mm_set_pd(0.9, 0.9), kMetersOn, report);
    EXPECT_EQ(reports, 1) << "the 4097th sample reports";
    MeterFeed::skip(count, report);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(count, MeterFeed::kPeriod) << "a reporting sample is not counted";
    feed.store(peaks, count);
    EXPECT_EQ(feed.getPeakLeft(), 0.75);
    EXPECT_EQ(feed.getPeakRight(), 0.5);

    feed.report();
    feed.restart();
    EXPECT_EQ(feed.getLeft(), 0.75);
    EXPECT_EQ(feed.getRight(), 0.5);
    EXPECT_EQ(feed.getCount(), 0);
    EXPECT_EQ(feed.getPeakLeft(), 0.0);
    EXPECT_EQ(feed.getPeakRight(), 0.0);

    feed.clear();
    EXPECT_EQ(feed.getLeft(), 0.0);
    EXPECT_EQ(feed.getRight(), 0.0);
}

TEST(MeterFeed, MetersOffHoldThePeaksAtZero) {
    std::int32_t count = 0;
    __m128d peaks = _mm_setzero_pd();
    const auto noReport = [] { FAIL() << "no report due"; };
    MeterFeed::add(count, peaks, _mm_set_pd(0.5, -0.5), kMetersOn, noReport);
    MeterFeed::add(count, peaks, _mm_set_pd(0.25, 0.25), kMetersOff, noReport);
    EXPECT_EQ(_mm_cvtsd_f64(peaks), 0.0);
    EXPECT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(peaks, peaks)), 0.0);
    EXPECT_EQ(count, 2);
}

} // namespace
