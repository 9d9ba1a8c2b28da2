// True peak of a stream as BS.1770 defines it: the largest absolute value of
// the signal oversampled 4 times with a 49-tap interpolator (a Hann-windowed
// sinc, the design libebur128 uses, whose figures it matches), and the sample
// peak on the way. All phases of all channels of a frame are computed side by
// side, one vector operation per tap and channel, which makes it several
// times faster than libebur128's own true-peak mode.
#pragma once

#include <cstdint>

class TruePeakMeter {
  public:
    static constexpr int kFactor = 4;
    static constexpr int kWindow = 13; // input samples under the 49 taps

    explicit TruePeakMeter(int channels); // 1 or 2

    void add(const float* interleaved, std::int64_t frames);
    // Linear; never below the sample peak.
    double peak() const;
    // Linear: the largest absolute sample.
    double samplePeak() const { return largestSample; }

  private:
    template <int Channels> void run(const float* interleaved, std::int64_t frames);

    int channels;
    // The last 13 frames, twice over, so that the window is contiguous:
    // history[i][c].
    float history[2 * kWindow][2] = {};
    int position = 0;
    float lanes[2][kFactor] = {}; // running peak per channel and phase
    float largestSample = 0.0f;
    // coefficients[tap][phase], tap 0 on the oldest sample of the window.
    alignas(16) float coefficients[kWindow][kFactor];
};
