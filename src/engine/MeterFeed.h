// The meters' side of the audio loop: the running peaks of the two output
// channels over a report period, and the two reported values the editor
// reads. A report falls on every 4097th sample: the counter runs 0 to 4096,
// and the sample that finds it at 4096 reports instead of being counted.
//
// Threads: the running peaks and the counter belong to the audio thread (or
// the dispatcher thread outside processing, for clear). The reported values
// are relaxed atomics written by the audio thread and read by the editor
// thread; a reader may pair a left value with the right one of the
// neighbouring report.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/Branchless.h"
#include "engine/MaximizerContract.h"

class MeterFeed {
  public:
    static constexpr std::int32_t kPeriod = 4096; // counted samples per report

    // Audio thread, one output sample (lane 0 left, lane 1 right) against
    // the running peaks and count the loop keeps in locals: while the meters
    // switch reads on, its magnitudes join the peaks; off, the peaks stay 0.
    // When a report is due instead, calls report() and counts nothing.
    template <typename Report>
    static void add(std::int32_t& count, __m128d& peaks, __m128d output, const std::atomic<float>& metersSwitch,
                    Report report) noexcept {
        if (count < kPeriod) {
            if (metersSwitch.load(std::memory_order_relaxed) < maximizer::kSwitchThreshold) {
                peaks = _mm_max_pd(branchless::absolute(output), peaks);
            } else {
                peaks = _mm_setzero_pd();
            }
            ++count;
        } else {
            report();
        }
    }
    // Audio thread, a silent sample: counted without a value, or report()
    // when a report is due.
    template <typename Report> static void skip(std::int32_t& count, Report report) noexcept {
        if (count < kPeriod) {
            ++count;
        } else {
            report();
        }
    }

    // Host's loading thread: no peaks, values 0.
    MeterFeed() noexcept;
    MeterFeed(const MeterFeed&) = delete;
    MeterFeed& operator=(const MeterFeed&) = delete;

    // Dispatcher thread, never during processing: values, peaks and counter 0.
    void clear() noexcept;

    // Audio thread: the loop keeps the running peaks (lane 0 left, lane 1
    // right, linear) and the count in locals for a block.
    __m128d getPeaks() const noexcept { return _mm_set_pd(peakRight, peakLeft); }
    std::int32_t getCount() const noexcept { return count; }
    void store(__m128d peaks, std::int32_t counted) noexcept {
        _mm_storel_pd(&peakLeft, peaks);
        _mm_storeh_pd(&peakRight, peaks);
        count = counted;
    }

    // Audio thread: the running peaks become the reported values.
    void report() noexcept {
        left.store(peakLeft, std::memory_order_relaxed);
        right.store(peakRight, std::memory_order_relaxed);
    }
    // Audio thread, after a report: a new period from no peaks.
    void restart() noexcept {
        peakLeft = 0.0;
        count = 0;
        peakRight = 0.0;
    }
    // Audio thread: the running peaks of the current period.
    double getPeakLeft() const noexcept { return peakLeft; }
    double getPeakRight() const noexcept { return peakRight; }

    // The reported values: written by the audio thread, read by any thread.
    void setLeft(double value) noexcept { left.store(value, std::memory_order_relaxed); }
    void setRight(double value) noexcept { right.store(value, std::memory_order_relaxed); }
    double getLeft() const noexcept { return left.load(std::memory_order_relaxed); }
    double getRight() const noexcept { return right.load(std::memory_order_relaxed); }

  private:
    std::atomic<double> left; // last reported values, linear
    std::atomic<double> right;
    double peakLeft; // running peaks since the last report
    double peakRight;
    std::int32_t count; // samples since the last report
};
