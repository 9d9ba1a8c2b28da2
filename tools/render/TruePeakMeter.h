// True peak of a stream: the largest absolute value of the signal between its
// samples. A long interpolator (a Kaiser-windowed sinc over 1024 input
// samples, flat to within 0.025 dB up to 0.498 of the sample rate)
// oversamples 16 times, and a parabola through the largest points and their
// neighbours refines them. Against an ideal reconstruction it reads within
// 0.01 dB on tones up to 0.495 of the rate and within 0.06 dB on clipped
// white noise and limited drums with hi-hats up to the Nyquist frequency.
// Also counts the sample peak per channel and the samples at or beyond a clip
// level.
//
// The long interpolator costs about 100 times the short one below, so it runs
// only over the intervals between samples that a screen passes. The screen
// is a 4x interpolator over 48 samples (flat to 0.45 of the rate), computed
// for eight consecutive samples at once (in AVX2 registers where the
// processor has them) from the sums and differences of the pairs of samples
// that mirrored taps meet. An interval passes when one of its 4x points or
// its two samples, or a high-passed sample within kReach of it, lies above
// kScreenMargin (0.794, -2 dB) times the largest value so far:
// - content up to 0.45 of the rate: the 4x points lie at most 0.69 dB below
//   the peak they belong to (cos(pi / 8), content at the Nyquist frequency
//   sampled halfway between two points), and the short interpolator reads
//   within 0.01 dB of the long one there, which leaves 1.3 dB for the part
//   above 0.45 of the rate that the short interpolator attenuates;
// - content above 0.45 of the rate is a carrier at the Nyquist frequency
//   times a slow envelope, whose peaks fall on the samples or between them
//   as the envelope's phase turns; the high-pass (gain sin^2 of pi f, above
//   0.97 there) sees the envelope in the samples, and over kReach = 64
//   samples either side the phase of a steady component below 0.4977 of
//   the rate turns by at least 0.92 radians, enough to bring it within 2 dB
//   of its peak on a sample (sin 0.92 = 0.794). A steady tone in the top
//   0.5 % of the band may escape the screen where its samples pass through
//   zero.
// On limited music the screen passes about 0.1 % of the intervals, but on a
// steady loud tone most of them, so a tight test follows: an interval goes to
// the long interpolator only if its refined 4x value (the largest of its two
// samples and the parabola's vertices over its points) plus an error bound
// could beat the largest value so far by kShortfall (0.0043 dB). The bound:
// - content below 0.1 of the rate: the refined 4x value reads within 2.4e-5
//   of the amplitude of what the long interpolator reads (kLowError, 5e-5,
//   times the largest value so far);
// - content above: the refined 4x value misses at most 0.75 % of a tone's
//   amplitude up to 0.45 of the rate, and all of it above; a steep high-pass
//   (gain sin^4 of pi f: 0.0091 at 0.1 of the rate, 0.95 at 0.45) over the
//   same neighbourhood sees such content, at 0.794 of its envelope by the
//   argument above, so kSteepWeight (1.33) times its largest magnitude bounds
//   what the 4x value misses.
// So the meter reads at most kShortfall below the long interpolator over
// every interval, which the tests check on every hard case (0.005 dB, the
// stated bound), whatever the blocks. A 1 kHz tone's steep high-pass is
// 2.6e-5 of its amplitude: only crests that raise the peak go on.
#pragma once

#include <cstdint>
#include <vector>

class TruePeakMeter {
  public:
    static constexpr int kFactor = 4;
    static constexpr int kTaps = 48; // input samples under the interpolator
    static constexpr int kHalf = kTaps / 2;
    static constexpr int kFine = 16; // oversampling of the long interpolator
    static constexpr int kLongTaps = 1024;
    static constexpr int kLongHalf = kLongTaps / 2;
    static constexpr int kReach = 64; // samples either side that the screen looks at

    // channels: 1 or 2. clipLevel: linear level from which a sample counts as
    // clipped (full scale of the sample format).
    // screened: false runs the long interpolator over every interval (slow;
    // for checking that the screen misses nothing).
    explicit TruePeakMeter(int channels, float clipLevel = 1.0f, bool screened = true);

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
    // Screens the long windows starting at data[0 .. count - 1] with the 4x
    // interpolator and raises largest to the largest refined point of the
    // long one over those that pass. Runs the AVX2 encoding where the
    // processor has it; both encodings give the same figures.
    void scan(const float* data, std::int64_t count, float& largest) const;
    // The body of scan and fine, compiled into each encoding (template
    // argument true: AVX2).
    template <bool kAvx2> void scanBody(const float* data, std::int64_t count, float& largest) const;
    void scanAvx2(const float* data, std::int64_t count, float& largest) const;
    void scanDefault(const float* data, std::int64_t count, float& largest) const;
    // The largest of largest and the refined points of the long window's
    // interval (between window[kLongHalf - 1] and window[kLongHalf]).
    float fineBody(const float* window, float largest) const;
    float fineAvx2(const float* window, float largest) const;
    float fineDefault(const float* window, float largest) const;
    // The window's centre sample, its phases 1 to 3 and the next sample.
    void interpolate(const float* window, float values[kFactor + 1]) const;
    // values: a window's centre sample, its phases 1 to 3 and the next
    // sample. Answers the magnitude of point phase, raised to the vertex of
    // the parabola through it and its neighbours where that is a maximum.
    static float refine(int phase, const float* values);
    // The largest of the magnitudes of values[0] and values[kFactor] and the
    // refined points of phases 1 to kFactor - 1.
    static float refined(const float* values);

    int channels;
    float clipLevel;
    bool screened;
    bool avx2; // the processor runs AVX2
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
    struct FineTaps;
    static const FineTaps& longInterpolator();
    const FineTaps* fineTaps;
};
