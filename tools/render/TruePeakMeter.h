// True peak of a stream: the largest absolute value of the signal between its
// samples, found by oversampling 4 times with a long interpolator (a
// Kaiser-windowed sinc over 48 input samples, flat to within 0.01 dB up to
// 0.45 of the sample rate) and refining the largest interpolated points with
// a parabola through their neighbours, which removes the error of the 4x grid
// (up to 0.55 dB for a tone near the top of the band). Against an ideal
// reconstruction it reads within 0.01 dB on tones up to 0.47 of the rate and
// within 0.1 dB on limited music, but low (up to 0.5 dB) where strong content
// lies within the top 2 % of the band, which no interpolator of practical
// length separates from its image. Also counts the sample peak per channel
// and the samples at or beyond a clip level.
//
// The three interpolated phases are computed for eight consecutive samples
// at once (in AVX2 registers where the processor has them), from the sums and
// differences of the pairs of samples that mirrored taps meet: phase 3 is
// phase 1 reversed and phase 2 is symmetric, which saves a third of the
// products. The parabola is fitted only for points within 0.63 dB of the
// largest value so far, the most a point of the 4x grid can lie below the
// peak it belongs to.
#pragma once

#include <cstdint>
#include <vector>

class TruePeakMeter {
  public:
    static constexpr int kFactor = 4;
    static constexpr int kTaps = 48; // input samples under the interpolator
    static constexpr int kHalf = kTaps / 2;

    // channels: 1 or 2. clipLevel: linear level from which a sample counts as
    // clipped (full scale of the sample format).
    explicit TruePeakMeter(int channels, float clipLevel = 1.0f);

    void add(const float* interleaved, std::int64_t frames);
    // Linear, over all channels; never below the sample peak. Includes the
    // interpolation past the last sample (as if silence followed).
    double peak() const;
    // Linear: the largest absolute sample, over all channels or of one.
    double samplePeak() const;
    double samplePeak(int channel) const;
    std::int64_t clippedSamples() const { return clipped; }

  private:
    static constexpr int kLanes = 8;
    using Lanes = float __attribute__((vector_size(4 * kLanes))); // GCC and Clang vectors

    void runChannel(int channel, const float* interleaved, std::int64_t frames);
    // Interpolates the windows starting at data[0 .. count - 1], raising
    // largest to the largest refined point.
    void scan(const float* data, std::int64_t count, float& largest) const;
    // The window's centre sample, its phases 1 to 3 and the next sample.
    void interpolate(const float* window, float values[kFactor + 1]) const;
    // values: a window's centre sample, its phases 1 to 3 and the next
    // sample. Answers the magnitude of point phase, raised to the vertex of
    // the parabola through it and its neighbours where that is a maximum.
    static float refine(int phase, const float values[kFactor + 1]);

    int channels;
    float clipLevel;
    // Per channel: the last kTaps - 1 samples followed by the block being
    // measured (the vector keeps the size of the largest block).
    std::vector<float> samples[2];
    float largestSample[2] = {};
    float largestPeak[2] = {}; // interpolated and refined
    std::int64_t clipped = 0;
    // Per pair of taps k and kTaps - 1 - k (tap 0 on the oldest sample of the
    // window, whose centre lies between taps kHalf - 1 and kHalf): phase 1's
    // even and odd parts and phase 2's tap; the same in all lanes.
    float pairs[kHalf][3];
    Lanes pairLanes[kHalf][3];
};
