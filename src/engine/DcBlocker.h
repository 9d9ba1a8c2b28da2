// Removes the running mean (DC) of one input channel: the output is the input
// minus the mean as it stood before this sample; the mean follows the input
// with a time constant of one second (coeff = 1 / sampleRate).
#pragma once

#include "engine/Subnormal.h"

class DcBlocker {
  public:
    // Host's loading thread.
    DcBlocker() noexcept;
    // Dispatcher thread, never during processing: coeff = 1 / sr.
    void setSampleRate(float sr) noexcept;
    // Audio thread, or dispatcher thread outside processing: forgets the mean.
    void clear() noexcept { mean = 0.0; }

    // Audio thread: one sample in, the DC-free sample out.
    double filterSample(double x) noexcept {
        const double d = flushSubnormal(x - mean);
        mean = flushSubnormal(mean + coeff * d);
        return d;
    }

    // Audio thread (and tests): the loop filters both channels at once in a
    // register and hands the means back at the end of a block.
    double getMean() const noexcept { return mean; }
    void setMean(double value) noexcept { mean = value; }
    double getCoeff() const noexcept { return coeff; }

  private:
    double mean;  // running mean, in sample units
    double coeff; // per-sample weight of a new sample in the mean
};
