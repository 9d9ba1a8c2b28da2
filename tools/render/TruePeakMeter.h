// True peak of a stream as BS.1770 defines it: the largest absolute value of
// the signal oversampled 4 times with a 49-tap interpolator (a Hann-windowed
// sinc, the design libebur128 uses, whose figures it matches). The four
// phases of each output are computed side by side, one vector operation per
// tap, which makes it several times faster than libebur128's own true-peak
// mode.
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

private:
    struct Channel {
        float history[2 * kWindow] = {}; // the last 13 samples, twice over
        int position = 0;
        float peak = 0.0f;
    };

    int channels;
    Channel state[2];
    // coefficients[tap][phase], tap 0 on the oldest sample of the window.
    alignas(16) float coefficients[kWindow][kFactor];
};
