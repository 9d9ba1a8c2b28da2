// True peak of a stream as BS.1770 defines it: the largest absolute value of
// the signal oversampled 4 times with a 49-tap interpolator (a Hann-windowed
// sinc, the design libebur128 uses, whose figures it matches), and the sample
// peak on the way. Each phase is computed for four consecutive samples at
// once (one vector operation per tap), which makes it several times faster
// than libebur128's own true-peak mode.
#pragma once

#include <cstdint>
#include <vector>

class TruePeakMeter {
  public:
    static constexpr int kFactor = 4;
    static constexpr int kWindow = 13; // input samples under the 49 taps

    explicit TruePeakMeter(int channels); // 1 or 2

    void add(const float* interleaved, std::int64_t frames);
    // Linear; never below the sample peak.
    double peak() const;
    // Linear: the largest absolute sample.
    double samplePeak() const;

  private:
    void runChannel(int channel, const float* interleaved, std::int64_t frames);

    int channels;
    // Per channel: the last 12 samples followed by the block being measured.
    std::vector<float> samples[2];
    // Largest and smallest interpolated value per lane, and the sample peak.
    float highest[2][4] = {};
    float lowest[2][4] = {};
    float largestSample[2] = {};
    // coefficients[tap][phase], tap 0 on the oldest sample of the window.
    float coefficients[kWindow][kFactor];
    // Four lanes of one value (GCC and Clang vector extension).
    using Lanes = float __attribute__((vector_size(16)));
    // The coefficients of phases 1 to 3, each in all four lanes.
    Lanes broadcast[kWindow][kFactor - 1];
};
