// The limiter's audio loop: the look-ahead delay lines, the fade-in after a
// reset, the silence detector, the DC blockers, both peak followers and the
// gain smoother, and the three ways a block's frames go through them:
//  - the per-sample loop (runPerSample): every frame, one at a time, with
//    every flush, the fade-in and the calls out to the editor;
//  - the segment path (runSegment, SegmentPath): up to
//    SegmentPath::kMaxSegment frames at a time in passes, for frames in which
//    nothing unusual happens, with the same bits as the per-sample loop;
//  - the silent path (runSilence): a silent stretch after its reset, in one
//    step.
// The scheduler (process) cuts each block between them.
//
// Per frame: DC removal, make-up, the two followers on the louder channel, a
// 39-sample delay, a smoothed gain that keeps peaks at or below kLimit, a
// clip to +-kLimit, the output ceiling, the meter peaks and the spectrum
// capture.
//
// Threads: the audio thread runs process(); setSampleRate, reset and
// leaveSegmentPath run on the dispatcher thread and never during processing.
// The make-up and ceiling gains and the meter and analyser switches are the
// effect's relaxed atomics, read per frame by the per-sample loop and once
// per segment by the segment path; the slow follower's attack coefficient
// may change from any thread (PeakHoldSmoothed keeps it consistent).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/DcBlocker.h"
#include "engine/GainSmoother.h"
#include "engine/MaximizerContract.h"
#include "engine/MeterFeed.h"
#include "engine/PeakHold.h"
#include "engine/PeakHoldSmoothed.h"
#include "engine/SegmentPath.h"
#include "engine/SpectrumFeed.h"
#include "engine/TruePeakDetector.h"

class LimiterLoop {
  public:
    // The look-ahead: one past the write position is the sample written
    // kLatencySamples earlier.
    static constexpr std::int32_t kDelayLength = maximizer::kLatencySamples + 1;
    static constexpr std::int32_t kFadeInLength = 20;         // ramp steps after a reset
    static constexpr double kLimit = 0.999999;                // peak level and clip
    static constexpr double kSilence = 1e-5;                  // silence threshold, exclusive
    static constexpr std::int32_t kSilenceRun = kDelayLength; // silent samples before the silent path
    static constexpr std::int32_t kSilenceParked = 50;        // where the count of silent samples stops

    // What the loop reads of the effect's parameters: linear gains, and the
    // switches that read below kSwitchThreshold as on.
    struct Controls {
        const std::atomic<double>& makeUpGain;
        const std::atomic<double>& ceilingGain;
        const std::atomic<float>& metersSwitch;
        const std::atomic<float>& analyserOff;
    };
    // The two calls out of the loop to the effect, on the audio thread,
    // always from the per-sample loop with the loop's state stored: the
    // meter peaks are complete (MeterFeed::kPeriod frames), a spectrum frame
    // is complete (the frame after its last sample).
    class CallOuts {
      public:
        virtual void meterReport() noexcept = 0;
        virtual void spectrumFrameEnd() noexcept = 0;

      protected:
        ~CallOuts() = default;
    };

    // Host's loading thread: set up for 44100 Hz, the state of a reset. The
    // references must outlive the loop.
    LimiterLoop(const Controls& controls, MeterFeed& meters, SpectrumFeed& spectrum, CallOuts& callOuts) noexcept;

    // Audio thread: one block, written over the outputs (Accumulate false)
    // or added to them; the outputs may be the inputs, in place or crossed.
    template <bool Accumulate> void process(float** inputs, float** outputs, std::int32_t frames) noexcept;

    // Host's loading thread: the gain smoother's weights.
    void buildSmootherKernel() noexcept { smoother.buildKernel(); }
    // Any thread: the slow follower's attack amount (the mode parameter).
    void setAttackAmount(float amount) noexcept { peakHoldSmoothed.setAttackAmount(amount); }
    // Dispatcher thread, never during processing: new coefficients, delay
    // lines cleared, the next frames fade in.
    void setSampleRate(float sr) noexcept;
    // Dispatcher thread, never during processing: the processing state back
    // to that after construction (the slow follower's history and attack,
    // and the coefficients, kept).
    void reset() noexcept;

    // Dispatcher thread, never during processing, or the audio thread
    // between blocks: the true-peak mode, in which every frame goes through
    // the per-sample loop with TruePeakDetector ahead of the delay lines
    // (kExtraLatency more frames of latency). The caller resets the loop.
    void setTruePeak(bool on) noexcept {
        leaveSegmentPath();
        truePeak = on;
    }
    bool isTruePeak() const noexcept { return truePeak; }
    // Audio thread, between blocks: the smallest gain applied since the
    // last call (1.0 when none was below unity).
    double takeLowestGain() noexcept {
        const double lowest = lowestGain;
        lowestGain = 1.0;
        return lowest;
    }

    // Tests and benchmarks: every frame through the per-sample loop.
    void setPerSampleOnly(bool only) noexcept { perSampleOnly = only; }
    // Tests: the segment path in at most the given encoding.
    void limitEncoding(SegmentPath::Encoding most) noexcept { segments.limitEncoding(most); }
    // Tests and benchmarks: frames the segment and silent paths took.
    std::int64_t segmentPathFrames() const noexcept { return segmentFrames; }
    // Tests, on the thread that processes: the state as the per-sample loop
    // keeps it (while the segment path runs, as it was when it took over).
    std::int32_t fadeInSteps() const noexcept { return fadeInCount; }
    bool isSignalActive() const noexcept { return signalActive != 0; }
    const PeakHold& fastFollower() const noexcept { return peakHold; }
    const PeakHoldSmoothed& slowFollower() const noexcept { return peakHoldSmoothed; }
    const GainSmoother& gainSmoother() const noexcept { return smoother; }
    const DcBlocker& dcBlocker(std::int32_t channel) const noexcept {
        return channel == 0 ? dcBlockLeft : dcBlockRight;
    }
    double delayedAt(std::int32_t channel, std::int32_t i) const noexcept {
        return channel == 0 ? delayLeft[i] : delayRight[i];
    }

  private:
    // The per-sample loop over `frames` frames, the pointers at the first one.
    // With TruePeak, the followers see TruePeakDetector's magnitudes and the
    // delay lines its delayed frames.
    template <bool Accumulate, bool TruePeak = false>
    void runPerSample(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      std::int32_t frames) noexcept;
    // The segment path over `frames` frames from `begin` that the last scan
    // found finite and not silent; false (outputs possibly written, state
    // unchanged) when they need the per-sample loop.
    template <bool Accumulate> bool runSegment(float** outputs, std::int32_t begin, std::int32_t frames) noexcept;
    // The silent path over `frames` silent frames from `begin`, in one step:
    // only when it runs without a reset, a fade or a call out.
    template <bool Accumulate> void runSilence(float** outputs, std::int32_t begin, std::int32_t frames) noexcept;
    // The state back from the segment path into the components.
    void leaveSegmentPath() noexcept;

    const Controls controls;
    MeterFeed& meters;      // running peaks and the reported meter values
    SpectrumFeed& spectrum; // capture, frame cycle and the editor's triple buffer
    CallOuts& callOuts;

    DcBlocker dcBlockLeft;
    DcBlocker dcBlockRight;
    PeakHold peakHold;
    PeakHoldSmoothed peakHoldSmoothed;
    GainSmoother smoother; // history, last output, direction, weights, unity run
    std::int32_t delayWritePos;
    double delayLeft[kDelayLength]; // the look-ahead delay lines
    double delayRight[kDelayLength];
    std::int32_t fadeInCount;             // fade-in steps used so far, up to 21
    double fadeInRamp[kFadeInLength + 1]; // sin(n * 0.05 * pi / 2), n = 0..20
    std::int32_t silenceCount;            // consecutive silent input samples, parked at 50
    std::int32_t signalActive;
    std::int32_t silenceResetDone;

    SegmentPath segments;
    bool onSegmentPath;         // the processing state is in `segments`, not in the components
    std::int32_t delayZeros;    // zeros the silent path wrote to the delay lines since anything else wrote them
    std::int32_t settleFrames;  // frames the per-sample loop still runs after a sample-rate change
    bool perSampleOnly;         // tests: every frame through the per-sample loop
    std::int64_t segmentFrames; // tests and benchmarks: frames the segment and silent paths took
    TruePeakDetector truePeakDetector;
    bool truePeak;
    double lowestGain; // the smallest applied gain since takeLowestGain
};
