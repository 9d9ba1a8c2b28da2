// The limiter's fast path: the same arithmetic as the effect's per-sample
// loop, run over segments of up to kMaxSegment frames in which nothing
// unusual happens (no fade-in, no silent or non-finite input frame, no meter
// report or spectrum frame end, so no call out of the loop), in passes:
//   1. scan: the prefix of finite, non-silent input frames, copied
//      interleaved with -0 turned into +0;
//   2. one sequential loop: DC removal, make-up, both peak followers side by
//      side in one register (no branches), the target gain and the gain
//      smoother, in three copies of the loop, one per smoother state
//      (unity, falling, rising);
//   3. a check that no smoothed gain is small enough to need a subnormal
//      flush downstream; if one is, the segment is left to the per-sample loop,
//      which redoes it from the scan's copy of the inputs (pass 2 may have
//      written outputs that are the host's inputs);
//   4. apply, several frames per step: gain, clip, ceiling, meter peak,
//      spectrum capture, outputs.
// Every lane and every step performs exactly the operations of the per-sample loop
// in the same order, so the output is identical bit for bit.
//
// Where each step lives, per-sample loop / segment path:
//   DC removal   LimiterLoop::runPerSample (two lanes, with flushes) /
//                `detect` in SegmentPathFollow.h (no flush: see SegmentPath.cpp)
//   followers    PeakHold, PeakHoldSmoothed, HoldRelease::step /
//                TwoLaneFollowers (SegmentPath.cpp), Avx512Followers
//                (SegmentPathAvx512.cpp)
//   target       runPerSample / `targetOf` in SegmentPathFollow.h
//   smoother     GainSmoother::smoothGain and refill / the falling and rising
//                steps and `refill` in SegmentPathFollow.h, with the
//                smoother's weights and kAgedOfOnes
//   apply        runPerSample / applyPass and applyAvx2 (SegmentPath.cpp),
//                writeUnity and writeUnityPair for unity frames
//   meters, capture  MeterFeed::add, SpectrumFeed::capture / applyPass
//
// The state lives here in the shapes the passes want while the effect runs
// segments, and moves to and from the effect's components (DC blockers,
// followers, smoother, delay lines) only when the effect switches between the
// exact loop and this one:
//  - the last 39 delayed (make-up applied) frames, interleaved L, R;
//  - the last 39 detector magnitudes, each stored twice (one per follower
//    lane); a follower in its release reads the one of 38 frames ago, which
//    its own history holds too, since it stored every magnitude after its
//    last peak;
//  - per follower its envelope and the frame of its last peak;
//  - the smoother's history as a linear array read at m and written at m + 39.
#pragma once

#include <cstdint>

#include "engine/Branchless.h"
#include "engine/MaximizerContract.h"

class DcBlocker;
class GainSmoother;
class HoldRelease;
class PeakHold;
class PeakHoldSmoothed;

class SegmentPath {
  public:
    static constexpr std::int32_t kMaxSegment = 256;
    // The look-ahead: delayed frames, magnitudes, smoother targets.
    static constexpr std::int32_t kHistory = maximizer::kLatencySamples;
    static constexpr std::int32_t kDelayRing = kHistory + 1; // the delay lines of the per-sample loop

    // What a segment reads of the parameters, once per segment.
    struct Parameters {
        double makeUpGain;
        double ceilingGain;
        double attackCoeff; // of the slow follower
        bool metersOn;
        bool spectrumOn;
    };
    // Where a segment writes: the block's outputs at the segment's first
    // frame, the capture arrays at its first frame (null when not capturing),
    // and the running meter peaks.
    struct Outputs {
        float* left;
        float* right;
        float* captureLeft;
        float* captureRight;
        double* meterPeakLeft;
        double* meterPeakRight;
    };

    // Host's loading thread.
    SegmentPath() noexcept;

    // The encodings of the passes, each chosen at run time where the
    // processor has it: SSE2; the AVX encoding and 256-bit registers (AVX2,
    // x86-64); and the followers with AVX-512 masks (x86-64, not on Windows).
    enum class Encoding { sse2, avx2, avx512 };
    // Tests: at most the given encoding, even where the processor has more.
    void limitEncoding(Encoding most) noexcept;

    // Audio thread, pass 1: the number of leading frames of at most `frames`
    // whose channels are both finite and not both silent (|x| < 1e-5); they
    // are copied for the next process(), with a bound on their magnitudes.
    std::int32_t scan(const float* left, const float* right, std::int32_t frames) noexcept;

    // Audio thread: the first `frames` frames of the last scan's copy (-0 as
    // +0, which the per-sample loop treats alike) into inputLeft() and
    // inputRight(), for the per-sample loop to redo a segment from: by then
    // the segment may have written outputs, and a host may pass the inputs
    // as the outputs.
    void unpackInput(std::int32_t frames) noexcept;
    const float* inputLeft() const noexcept { return unpackedLeft; }
    const float* inputRight() const noexcept { return unpackedRight; }

    // Audio thread: the number of leading frames of at most `frames` whose
    // channels are both silent or not finite (silent frames by the loop's
    // test, which takes a non-finite sample as 0).
    std::int32_t scanSilence(const float* left, const float* right, std::int32_t frames) const noexcept;

    // Audio thread: takes the state over from the per-sample loop's components;
    // false (nothing taken) when that state is outside what the segments
    // handle: followers' histories not in step with the magnitudes (after a
    // sample-rate change), a delayed sample or DC mean too close to the
    // subnormal range, or a sample rate below 100 Hz.
    bool enter(const DcBlocker& dcLeft, const DcBlocker& dcRight, const PeakHold& fast, const PeakHoldSmoothed& slow,
               const GainSmoother& smoother, const double* delayLeft, const double* delayRight,
               std::int32_t delayWritePos) noexcept;
    // Audio thread, or the dispatcher thread outside processing: hands the
    // state back in a form from which the per-sample loop continues identically.
    void leave(DcBlocker& dcLeft, DcBlocker& dcRight, PeakHold& fast, PeakHoldSmoothed& slow, GainSmoother& smoother,
               double* delayLeft, double* delayRight, std::int32_t& delayWritePos) const noexcept;

    // Audio thread, between segments: whether the DC means allow another
    // segment (see the subnormal argument in SegmentPath.cpp).
    bool meansInRange() const noexcept;

    // Audio thread, passes 2 to 4 over the `frames` frames of the last scan
    // (at most its answer). False, with the state unchanged and nothing
    // written, when the segment must go through the per-sample loop.
    template <bool Accumulate>
    bool process(std::int32_t frames, const Parameters& parameters, const Outputs& outputs) noexcept;

    // Audio thread, after a process() that answered true: the smallest gain
    // the segment applied (1.0 when none was below unity).
    double lowestGain() const noexcept { return lowestAfter; }

  private:
    // A follower's history into the magnitudes m (oldest first), checked
    // against what the other follower put there, and back.
    static bool takeHistory(const HoldRelease& hold, double* m, bool* have) noexcept;
    static void giveHistory(const double* magnitudes, double lastPeak, HoldRelease& hold) noexcept;
    // Pass 2; answers true when every frame was at unity gain by the
    // smoother's unity run, and keeps the smallest smoother output for pass
    // 3. The same code in three encodings: SSE2; on x86-64 processors that
    // have it AVX2 (three-operand instructions, the same operations; the
    // build never contracts into fused multiply-adds); and the followers in
    // AVX-512 masks.
    // With `direct` (replacing outputs), the frames in the smoother's unity
    // run are written at once, as the apply pass would write them.
    bool follow(std::int32_t frames, const Parameters& parameters, const Outputs* direct) noexcept;
    bool followAvx2(std::int32_t frames, const Parameters& parameters, const Outputs* direct) noexcept;
    // Only where the build has SegmentPathAvx512.cpp and the processor
    // AVX-512 (`avx512` set); followAvx2 likewise only on x86-64 with AVX2.
    bool followAvx512(std::int32_t frames, const Parameters& parameters,
                      const Outputs* direct) noexcept; // SegmentPathAvx512.cpp
    // The pass itself (SegmentPathFollow.h), with the followers' step.
    template <class Followers, bool Direct>
    inline bool followPass(std::int32_t frames, const Parameters& parameters, const Outputs* direct) noexcept;
    template <bool Accumulate, bool Unity>
    void apply(std::int32_t frames, const Parameters& parameters, const Outputs& outputs) noexcept;
    template <bool Accumulate, bool Unity>
    void applyAvx2(std::int32_t frames, const Parameters& parameters, const Outputs& outputs) noexcept;
    // Frames [first, first + frames) of the segment; the outputs start at first.
    template <bool Accumulate, bool Unity>
    inline void applyPass(std::int32_t frames, std::int32_t first, const Parameters& parameters,
                          const Outputs& outputs) noexcept;
    void commit(std::int32_t frames) noexcept;

    // Scan output: the segment's input frames, interleaved (widened to double
    // in pass 2: measured faster than twice the stores in the scan,
    // (MaximizerBench --benchmark_filter='^paired')).
    float input[2 * kMaxSegment];
    float loudestInput; // the largest magnitude among them (at least)
    float unpackedLeft[kMaxSegment];
    float unpackedRight[kMaxSegment];
    // Room for two segments after the history: the history moves to the
    // front every other segment or so, and the buffers stay small (with room
    // for four, the state measured about 2 % slower (MaximizerBench --benchmark_filter='^paired'): more
    // of it left the processor's first-level cache).
    static constexpr std::int32_t kBufferFrames = kHistory + 2 * kMaxSegment;
    // Delayed frames from frameBase: [0, 39) the 39 before the segment, then
    // the segment's.
    double delayed[2 * kBufferFrames];
    // Detector magnitudes, each twice: same layout as `delayed`.
    double magnitudes[2 * kBufferFrames];
    // Smoother history from targetBase: targets read at [m] and written at [m + 39].
    double targets[kBufferFrames];
    std::int32_t frameBase;
    std::int32_t targetBase;
    double targetsBefore[kHistory]; // targets[0, 39) before the segment, for a redo
    double gains[2 * kMaxSegment];  // the applied gain of each frame, twice (one per channel)

    // Scalars, committed only when a segment succeeds.
    double meanLeft, meanRight;
    double dcCoeffLeft, dcCoeffRight;
    double envelopeFast, envelopeSlow;
    double lastPeakFast, lastPeakSlow; // frame of the last peak, relative to the next segment's first
    double releaseFast, releaseSlow;
    double sumAll, sumAged, smootherLast;
    std::int32_t smootherFalling;
    std::int32_t unityRun;
    std::int32_t targetsRead; // m after pass 2

    // Pass 2 results kept for commit().
    double meanAfter[2], envelopesAfter[2], lastPeaksAfter[2]; // lanes: left, right; fast, slow
    double directPeaks[2];                                     // the output peaks of the frames written directly
    double sumAllAfter, sumAgedAfter, lastAfter;
    double lowestAfter; // the smallest smoother output of the segment, or 1.0
    std::int32_t fallingAfter, unityRunAfter;

    std::int32_t silenceBits; // float bits of the smallest magnitude that is not silent
    bool avx2;                // the passes run in the AVX2 encoding
    bool avx512;              // pass 2 runs with AVX-512 masks
};
