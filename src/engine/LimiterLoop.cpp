#include "engine/LimiterLoop.h"

#include <cmath>
#include <cstring>

#include "engine/Branchless.h"
#include "engine/HoldRelease.h"
#include "engine/MaximizerContract.h"
#include "engine/Subnormal.h"

namespace {
constexpr double kHalfPi = 1.5707963267948966;
} // namespace

// The look-ahead in its forms: the delay lines, the fast follower's hold and
// the smoother's history each span it.
static_assert(LimiterLoop::kDelayLength == HoldRelease::kHistoryLength + 1, "a peak is held while it is delayed");
static_assert(GainSmoother::kHistoryLength == HoldRelease::kHistoryLength, "the smoother averages over the hold");
static_assert(SegmentPath::kHistory == HoldRelease::kHistoryLength &&
                  SegmentPath::kDelayRing == LimiterLoop::kDelayLength,
              "the segment path keeps the same look-ahead");

LimiterLoop::LimiterLoop(const Controls& controlValues, MeterFeed& meterFeed, SpectrumFeed& spectrumFeed,
                         CallOuts& effect) noexcept
    : controls(controlValues), meters(meterFeed), spectrum(spectrumFeed), callOuts(effect), dcBlockLeft(),
      dcBlockRight(), peakHold(), peakHoldSmoothed(), smoother(), delayWritePos(0), delayLeft(), delayRight(),
      fadeInCount(0), fadeInRamp(), silenceCount(0), signalActive(0), silenceResetDone(0), segments(),
      onSegmentPath(false), delayZeros(0), settleFrames(0), perSampleOnly(false), segmentFrames(0), truePeakDetector(),
      truePeak(false), lowestGain(1.0) {
    // The ramp is computed once so that the audio thread calls no sin.
    for (std::int32_t n = 0; n <= kFadeInLength; ++n) {
        fadeInRamp[n] = std::sin(n * 0.05 * kHalfPi);
    }
}

void LimiterLoop::setSampleRate(float sr) noexcept {
    leaveSegmentPath();
    dcBlockLeft.setSampleRate(sr);
    dcBlockRight.setSampleRate(sr);
    peakHold.setSampleRate(sr);
    peakHoldSmoothed.setSampleRate(sr);
    for (std::int32_t i = 0; i < kDelayLength; ++i) {
        delayLeft[i] = 0.0;
        delayRight[i] = 0.0;
    }
    delayWritePos = 0;
    truePeakDetector.clear();
    fadeInCount = 0;
    silenceResetDone = 0;
    smoother.clearUnityRun();
    // The slow follower's history was cleared under a running hold or
    // release, so it no longer holds the last magnitudes that the segment
    // path keeps: a hold finishes and a release rewrites all 39 within 78
    // frames.
    settleFrames = 2 * HoldRelease::kHistoryLength + 2;
}

void LimiterLoop::reset() noexcept {
    leaveSegmentPath();
    silenceCount = 0;
    signalActive = 0;
    delayWritePos = 0;
    for (std::int32_t i = 0; i < kDelayLength; ++i) {
        delayLeft[i] = 0.0;
        delayRight[i] = 0.0;
    }
    truePeakDetector.clear();
    smoother.reset();
    fadeInCount = 0;
    dcBlockLeft.clear();
    dcBlockRight.clear();
    peakHold.clear();
    peakHoldSmoothed.clear();
    silenceResetDone = 0;
}

// Legend of the loop's state (all counted in samples):
//  fadeInCount      fade-in steps used; the ramp runs while it is at most 20
//                   and advances on the way in and again on the way out
//  silenceCount     consecutive silent inputs (|L|, |R| < 1e-5), parked at 50
//  signalActive     a non-silent sample came since the last silent stretch
//  silenceResetDone the silent path has cleared the detector state already
//  delayWritePos    next write position of the 40-entry delay lines; reading
//                   one past it gives the sample written 39 samples earlier
//  metered          samples since the last meter report (a report every 4097)
//  meterPeak        running output peaks since that report, linear
//  captured         position in the current 2048-sample spectrum frame
//  capturing        that frame is captured, not skipped
// These live in locals for the block and go back to the fields (the last four
// to MeterFeed and SpectrumFeed, whose inline steps work on the locals) at its
// end and before every call out of the loop. Both channels travel as one SSE2
// register (lane 0 left, lane 1 right), as do the DC means and meter peaks.
template <bool Accumulate, bool TruePeak>
void LimiterLoop::runPerSample(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               std::int32_t frames) noexcept {
    using namespace branchless;
    delayZeros = 0;

    const __m128d zero = _mm_setzero_pd();
    const __m128d silence = _mm_set1_pd(kSilence);
    const __m128d limit = _mm_set1_pd(kLimit);
    const __m128d negativeLimit = _mm_set1_pd(-kLimit);
    const __m128d dcCoeff = _mm_set_pd(dcBlockRight.getCoeff(), dcBlockLeft.getCoeff());
    __m128d dcMean = _mm_set_pd(dcBlockRight.getMean(), dcBlockLeft.getMean());
    std::int32_t fade = fadeInCount;
    std::int32_t silentRun = silenceCount;
    std::int32_t activeSignal = signalActive;
    std::int32_t resetDone = silenceResetDone;
    std::int32_t writePos = delayWritePos;
    __m128d meterPeak = meters.getPeaks();
    __m128d lowest = _mm_set_sd(lowestGain);
    std::int32_t metered = meters.getCount();
    std::int32_t captured = spectrum.getPosition();
    bool capturing = spectrum.isCapturing();

    const auto storeState = [&] {
        fadeInCount = fade;
        silenceCount = silentRun;
        signalActive = activeSignal;
        silenceResetDone = resetDone;
        delayWritePos = writePos;
        meters.store(meterPeak, metered);
        lowestGain = _mm_cvtsd_f64(lowest);
        spectrum.setPosition(captured);
        dcBlockLeft.setMean(_mm_cvtsd_f64(dcMean));
        dcBlockRight.setMean(_mm_cvtsd_f64(_mm_unpackhi_pd(dcMean, dcMean)));
    };
    const auto report = [&] {
        storeState();
        callOuts.meterReport();
        meterPeak = meters.getPeaks();
        metered = meters.getCount();
    };
    const auto frameEnd = [&] {
        storeState();
        callOuts.spectrumFrameEnd();
        captured = spectrum.getPosition();
        capturing = spectrum.isCapturing();
    };

    for (std::int32_t n = 0; n < frames; ++n) {
        __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(&inLeft[n]), _mm_load_ss(&inRight[n])));
        // A NaN or infinity (x - x is not 0) would poison every running state
        // for good: it counts as 0.
        x = _mm_and_pd(x, _mm_cmpeq_pd(_mm_sub_pd(x, x), zero));
        if (fade <= kFadeInLength) {
            x = _mm_mul_pd(x, _mm_set1_pd(fadeInRamp[fade]));
            ++fade;
        }

        bool active;
        if (_mm_movemask_pd(_mm_cmplt_pd(absolute(x), silence)) == 3) {
            ++silentRun;
            // The true-peak mode holds kExtraLatency more frames ahead of the
            // delay lines, which must leave before the silent path drops them.
            constexpr std::int32_t runLimit = kSilenceRun + (TruePeak ? TruePeakDetector::kExtraLatency : 0);
            if (silentRun > runLimit) {
                silentRun = TruePeak ? runLimit + 10 : kSilenceParked;
                activeSignal = 0;
                active = false;
            } else {
                active = activeSignal != 0;
            }
        } else {
            silentRun = 0;
            activeSignal = 1;
            active = true;
        }

        // Masks rather than branches: a wrap every 40 samples defeats predictors.
        writePos &= -static_cast<std::int32_t>(writePos < kDelayLength);
        const std::int32_t readPos = (writePos + 1) & -static_cast<std::int32_t>(writePos + 1 < kDelayLength);

        if (!active) {
            if (resetDone == 0) {
                smoother.reset();
                peakHold.clear();
                peakHoldSmoothed.clear();
                resetDone = 1;
                dcMean = zero;
            }
            MeterFeed::skip(metered, report);
            spectrum.captureSilence(captured, capturing, frameEnd);
            if (TruePeak) {
                double unused;
                truePeakDetector.step(zero, unused);
            }
            delayLeft[writePos] = 0.0;
            delayRight[writePos] = 0.0;
            ++writePos;
            if (!Accumulate) {
                outLeft[n] = 0.0f;
                outRight[n] = 0.0f;
            }
            continue;
        }

        resetDone = 0;
        // DC removal: the input minus the mean as it stood before this sample.
        const __m128d dcFree = flushSubnormalRarely(_mm_sub_pd(x, dcMean));
        dcMean = flushSubnormalRarely(_mm_add_pd(dcMean, _mm_mul_pd(dcCoeff, dcFree)));
        __m128d gained = _mm_mul_pd(dcFree, _mm_set1_pd(controls.makeUpGain.load(std::memory_order_relaxed)));
        double detector;
        if (TruePeak) {
            gained = truePeakDetector.step(gained, detector);
        }
        _mm_storel_pd(&delayLeft[writePos], gained);
        _mm_storeh_pd(&delayRight[writePos], gained);
        ++writePos;

        if (!TruePeak) {
            // The louder channel's magnitude (the followers ignore the sign).
            const __m128d magnitude = absolute(gained);
            detector = _mm_cvtsd_f64(_mm_max_sd(magnitude, _mm_unpackhi_pd(magnitude, magnitude)));
        }
        const double fast = peakHold.followerStep(detector);
        const double slow = peakHoldSmoothed.followerStep(detector);
        const double envelope = fast > slow ? fast : slow;

        const double target = envelope >= kLimit ? kLimit / envelope : 1.0;
        const __m128d gain = _mm_min_sd(_mm_set_sd(smoother.smoothGain(target)), _mm_set_sd(1.0));
        lowest = _mm_min_sd(lowest, gain);
        const __m128d delayed = _mm_loadh_pd(_mm_load_sd(&delayLeft[readPos]), &delayRight[readPos]);
        __m128d out = flushSubnormalRarely(_mm_mul_pd(delayed, _mm_unpacklo_pd(gain, gain)));
        out = _mm_min_pd(_mm_max_pd(out, negativeLimit), limit);
        out = _mm_mul_pd(out, _mm_set1_pd(controls.ceilingGain.load(std::memory_order_relaxed)));

        MeterFeed::add(metered, meterPeak, out, controls.metersSwitch, report);
        spectrum.capture(captured, capturing, out, controls.analyserOff, frameEnd);

        if (fade <= kFadeInLength) {
            out = _mm_mul_pd(out, _mm_set1_pd(fadeInRamp[fade]));
            ++fade;
        }
        __m128 result = _mm_cvtpd_ps(out);
        if (Accumulate) {
            result = _mm_add_ps(result, _mm_unpacklo_ps(_mm_load_ss(&outLeft[n]), _mm_load_ss(&outRight[n])));
        }
        _mm_store_ss(&outLeft[n], result);
        _mm_store_ss(&outRight[n], _mm_shuffle_ps(result, result, 1));
    }
    storeState();
}

void LimiterLoop::leaveSegmentPath() noexcept {
    if (onSegmentPath) {
        segments.leave(dcBlockLeft, dcBlockRight, peakHold, peakHoldSmoothed, smoother, delayLeft, delayRight,
                       delayWritePos);
        onSegmentPath = false;
        delayZeros = 0;
    }
}

template <bool Accumulate>
bool LimiterLoop::runSegment(float** outputs, std::int32_t begin, std::int32_t frames) noexcept {
    if (!onSegmentPath) {
        if (!segments.enter(dcBlockLeft, dcBlockRight, peakHold, peakHoldSmoothed, smoother, delayLeft, delayRight,
                            delayWritePos)) {
            return false;
        }
        onSegmentPath = true;
    } else if (!segments.meansInRange()) {
        return false;
    }
    // Parameters are read once per segment.
    const SegmentPath::Parameters parameters{
        controls.makeUpGain.load(std::memory_order_relaxed), controls.ceilingGain.load(std::memory_order_relaxed),
        peakHoldSmoothed.getAttackCoeff(),
        controls.metersSwitch.load(std::memory_order_relaxed) < maximizer::kSwitchThreshold,
        controls.analyserOff.load(std::memory_order_relaxed) < maximizer::kSwitchThreshold};
    const __m128d peaks = meters.getPeaks();
    double peakLeft = _mm_cvtsd_f64(peaks);
    double peakRight = _mm_cvtsd_f64(_mm_unpackhi_pd(peaks, peaks));
    const SegmentPath::Outputs out{outputs[0] + begin,  outputs[1] + begin, spectrum.runLeft(),
                                   spectrum.runRight(), &peakLeft,          &peakRight};
    if (!segments.process<Accumulate>(frames, parameters, out)) {
        return false;
    }
    // Every frame was active and not silent, none reached a call out.
    silenceCount = 0;
    signalActive = 1;
    silenceResetDone = 0;
    meters.store(_mm_set_pd(peakRight, peakLeft), meters.getCount() + frames);
    spectrum.setPosition(spectrum.getPosition() + frames);
    const double segmentLowest = segments.lowestGain();
    lowestGain = segmentLowest < lowestGain ? segmentLowest : lowestGain;
    segmentFrames += frames;
    return true;
}

template <bool Accumulate>
void LimiterLoop::runSilence(float** outputs, std::int32_t begin, std::int32_t frames) noexcept {
    if (!Accumulate) {
        std::memset(outputs[0] + begin, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(outputs[1] + begin, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    if (spectrum.isCapturing()) {
        std::memset(spectrum.runLeft(), 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(spectrum.runRight(), 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    spectrum.setPosition(spectrum.getPosition() + frames);
    meters.store(meters.getPeaks(), meters.getCount() + frames);
    segmentFrames += frames;
    silenceCount = silenceCount + frames > kSilenceRun ? kSilenceParked : silenceCount + frames;
    // Zeros into the delay lines at the next `frames` positions, unless they
    // hold zeros only since the silent path last wrote all 40.
    const std::int32_t at = delayWritePos < kDelayLength ? delayWritePos : 0;
    if (delayZeros < kDelayLength) {
        if (frames >= kDelayLength) {
            std::memset(delayLeft, 0, sizeof delayLeft);
            std::memset(delayRight, 0, sizeof delayRight);
        } else {
            // Up to the end of the lines, then from their start.
            const std::int32_t first = frames < kDelayLength - at ? frames : kDelayLength - at;
            std::memset(delayLeft + at, 0, sizeof(double) * static_cast<std::size_t>(first));
            std::memset(delayRight + at, 0, sizeof(double) * static_cast<std::size_t>(first));
            std::memset(delayLeft, 0, sizeof(double) * static_cast<std::size_t>(frames - first));
            std::memset(delayRight, 0, sizeof(double) * static_cast<std::size_t>(frames - first));
        }
        delayZeros = delayZeros + frames < kDelayLength ? delayZeros + frames : kDelayLength;
    }
    delayWritePos = (at + frames - 1) % kDelayLength + 1;
}

// The block is cut into segments for the segment path, at most
// SegmentPath::kMaxSegment frames long, in which nothing unusual happens: no
// fade-in, no frame within the settling time after a sample-rate change, no
// meter report or spectrum frame end (the frames that call out), no silent or
// non-finite input frame. Every other frame goes through the per-sample loop;
// the state moves between the two forms only when the path changes. Long
// silence on the silent path is handled in one step per stretch.
//
// Parameters are read once per segment: a change between blocks applies from
// the next block's first frame, one made inside a call out (which always runs
// in the per-sample loop) from the next frame, and one from another thread
// during a block at the latest from the next segment.
template <bool Accumulate>
void LimiterLoop::process(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept {
    if (truePeak) {
        if (sampleFrames > 0) {
            runPerSample<Accumulate, true>(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
        }
        return;
    }
    std::int32_t n = 0;
    while (n < sampleFrames) {
        const std::int32_t remaining = sampleFrames - n;
        std::int32_t perSample = remaining;
        if (!perSampleOnly && settleFrames == 0 && fadeInCount > kFadeInLength) {
            // Frames before the next meter report or spectrum frame end.
            std::int32_t room = remaining;
            const std::int32_t toReport = MeterFeed::kPeriod - meters.getCount();
            const std::int32_t toFrameEnd = maximizer::kSpectrumFrameLength - spectrum.getPosition();
            room = room < toReport ? room : toReport;
            room = room < toFrameEnd ? room : toFrameEnd;
            if (room <= 0) {
                perSample = 1;
            } else {
                // On the silent path silence is the likely answer, so it is
                // asked first; elsewhere a signal is.
                const bool silentPath = signalActive == 0 && silenceResetDone != 0;
                std::int32_t quiet = silentPath ? segments.scanSilence(inputs[0] + n, inputs[1] + n, room) : 0;
                if (quiet == 0) {
                    const std::int32_t good = segments.scan(inputs[0] + n, inputs[1] + n, room);
                    if (good > 0) {
                        if (!runSegment<Accumulate>(outputs, n, good)) {
                            // Redone from the scan's copy of the inputs: the
                            // segment may have written outputs already, and
                            // the outputs may be the inputs.
                            leaveSegmentPath();
                            segments.unpackInput(good);
                            runPerSample<Accumulate>(segments.inputLeft(), segments.inputRight(), outputs[0] + n,
                                                     outputs[1] + n, good);
                        }
                        n += good;
                        continue;
                    }
                    quiet = silentPath ? 0 : segments.scanSilence(inputs[0] + n, inputs[1] + n, room);
                }
                if (quiet > 0 && silentPath) {
                    leaveSegmentPath();
                    runSilence<Accumulate>(outputs, n, quiet);
                    n += quiet;
                    continue;
                }
                // A silent stretch reaches the silent path (and its reset)
                // within 41 frames; a non-finite sample beside a loud one
                // takes one frame.
                perSample = quiet > 0 ? (quiet < kSilenceRun + 1 ? quiet : kSilenceRun + 1) : 1;
            }
        } else if (!perSampleOnly) {
            // The fade advances at least one step per frame.
            perSample = fadeInCount <= kFadeInLength ? kFadeInLength + 1 - fadeInCount : settleFrames;
            perSample = perSample < remaining ? perSample : remaining;
            settleFrames = settleFrames > perSample ? settleFrames - perSample : 0;
        }
        leaveSegmentPath();
        runPerSample<Accumulate>(inputs[0] + n, inputs[1] + n, outputs[0] + n, outputs[1] + n, perSample);
        n += perSample;
    }
}

template void LimiterLoop::process<false>(float**, float**, std::int32_t) noexcept;
template void LimiterLoop::process<true>(float**, float**, std::int32_t) noexcept;
