/*
 * Starts the meters with no report or peaks; clear returns the reported values, counter and
 * running peaks to zero.
 */
#include "engine/MeterFeed.h"

MeterFeed::MeterFeed() noexcept : left(0.0), right(0.0), peakLeft(0.0), peakRight(0.0), count(0) {}

void MeterFeed::clear() noexcept {
    left.store(0.0, std::memory_order_relaxed);
    right.store(0.0, std::memory_order_relaxed);
    count = 0;
    peakLeft = 0.0;
    peakRight = 0.0;
}
