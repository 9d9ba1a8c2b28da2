// The true-peak mode's detector: for every stereo frame it answers the
// largest magnitude the band-limited waveform reaches between the samples
// around it, and hands the frame on delayed by as much as that needs to see
// ahead (kExtraLatency frames, on top of the limiter's own look-ahead).
//
// The waveform between samples c - 1 and c is estimated at seven fractions
// of the interval by a polyphase interpolator (8 phases, 32 taps: x[c - 16]
// to x[c + 15], a Kaiser-windowed sinc with beta 6, each phase normalised to
// unit gain at DC); the eighth lane is x[c] itself. The estimates are single
// precision and the samples entering them are bounded to 1e30, so the
// interpolator neither overflows nor meets NaN.
//
// Each frame's magnitude is the largest estimate over a window of intervals,
// 39 behind the frame and 40 ahead:
//  - An interpolator of any practical length under-reads a lone interval
//    near half the rate by far (a tone at 0.49 fs by up to 16 dB): the tone
//    and its image beat, and the estimate follows the beat while the true
//    waveform does not. A window of at least one beat (51 intervals at 0.49
//    fs) holds a beat maximum.
//  - With 40 intervals ahead, every sample within 40 of a peak gets the
//    peak's full reduction (the smoother's 40 targets all see it), so the
//    gain does not ramp inside the reconstruction's main lobes; with 12
//    ahead, drums with noise hi-hats at 96 kHz came out 0.3 dB higher.
// Worst under-read of the windowed estimate against the exact peak, on tones
// from 0.0025 to 0.49 fs at 16 phases each, and on 4000-sample excerpts of
// white noise (plain / clipped at a quarter of its peak) against the ideal
// reconstruction of the reference meter in the tests:
//   phases x taps        0.1   0.3   0.4   0.45  0.49 fs  noise  clipped
//   4 x 16, window 2     0.03  0.24  0.57  3.3   16.0 dB
//   8 x 16, window 2     0.005 0.05  0.22  3.0   15.8
//   8 x 12, window 52    0.000 0.005 0.11  0.11  0.03     2.4    2.7
//   8 x 24, window 52    0.004 0.01  0.10  0.11  0.03     1.2    1.3
//   8 x 32 (this one)                                     0.83   0.92
//   8 x 48                                                0.58   0.64
//   8 x 96                                                0.30
//   2x half-band of 384 taps, then 4x of 12               0.15   0.19
// On tones, longer filters gain nothing once the window holds a beat; what is
// left (0.11 dB, at 0.4 fs, whose peaks fall at the same fractions every five
// samples) is the eighth-sample grid, which kGridMargin covers. On full-band
// noise the ideal reconstruction sums the sinc's slowly decaying tails over
// the whole signal; halving the shortfall takes about four times the taps.
// 32 taps keep the mode at about 0.43 of x42 dpl's true-peak time.
#pragma once

#include <cstdint>

#include <emmintrin.h>

class TruePeakDetector {
  public:
    static constexpr std::int32_t kPhases = 8;
    static constexpr std::int32_t kTaps = 32;
    static constexpr std::int32_t kTapsAhead = kTaps / 2 - 1; // taps after the interval's end
    static constexpr std::int32_t kWindowBehind = 39;         // intervals before the frame's own
    static constexpr std::int32_t kWindowAhead = 40;          // intervals after it
    static constexpr std::int32_t kExtraLatency = kTapsAhead + kWindowAhead;
    // The eighth-sample grid's worst under-read, 0.11 dB.
    static constexpr double kGridMargin = 1.0127454; // 10^(0.11 / 20)

    // Host's loading thread: cleared.
    TruePeakDetector() noexcept;
    // Audio thread, or dispatcher thread outside processing: every sample 0.
    void clear() noexcept;

    // Audio thread: the newest frame in (lane 0 left, lane 1 right); out the
    // frame kExtraLatency frames older, with its true-peak magnitude in
    // `magnitude` (both channels, never below the frame's own sample
    // magnitudes).
    __m128d step(__m128d frame, double& magnitude) noexcept;

  private:
    static constexpr std::int32_t kInputRing = 32;                            // power of two, at least kTaps
    static constexpr std::int32_t kEstimateRing = 128;                        // power of two, at least the window
    static constexpr std::int32_t kWindow = kWindowBehind + 1 + kWindowAhead; // a multiple of 4
    static_assert(kWindow % 4 == 0, "the window is read four estimates at a time");

    // Each ring is written twice, at i and i + its length, so that the last
    // entries are always contiguous. All loads are unaligned: the effect may
    // live on a heap that aligns to 8 bytes only.
    float left[2 * kInputRing];
    float right[2 * kInputRing];
    float estimates[2 * kEstimateRing];
    double delayed[2 * kExtraLatency]; // frames, interleaved L R
    std::int32_t inputPos;
    std::int32_t estimatePos;
    std::int32_t delayPos;
};
