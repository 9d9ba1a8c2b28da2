// Pass 2 of the segment path, shared by the translation units that compile it
// in different encodings: each instantiates SegmentPath::followPass with a
// follower step of its own (a type local to that unit, so no code compiled
// for one processor is shared with another).
//
// The follower step, Followers: constructed from the envelopes (lane 0 the
// fast follower, lane 1 the slow), the frames of their last peaks (plus
// kClockOffset), the attack and the release factors; step(a, floor, now,
// releaseFrom) runs one frame with the magnitude a in both lanes, the
// magnitude of 38 frames ago, and the frame's and its release limit's clock
// values, and answers the envelopes; members envelopes and lastPeaks.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/GainSmoother.h"
#include "engine/LimiterLoop.h"
#include "engine/SegmentPath.h"

namespace segmentpath {

constexpr double kLimit = LimiterLoop::kLimit;
constexpr std::int32_t kHold = SegmentPath::kHistory; // a follower's hold, in frames
// x86-64: sixteen vector registers (the 32-bit build has eight), room for
// the followers to run ahead of the smoother.
constexpr bool kSixteenVectorRegisters = sizeof(void*) == 8;

// Frame numbers as doubles, each twice, counted from kClockOffset so that
// every frame of a last peak (40 or fewer frames before a segment) is
// positive: pair i holds i - 40 + kClockOffset, so pair k + 40 is frame k and
// pair k the frame from which a peak at k is 40 frames back.
constexpr double kClockOffset = 64.0;
struct FrameClock {
    double pairs[2 * (SegmentPath::kMaxSegment + kHold + 1)];
    constexpr FrameClock() noexcept : pairs() {
        for (std::int32_t i = 0; i < SegmentPath::kMaxSegment + kHold + 1; ++i) {
            pairs[2 * i] = static_cast<double>(i - (kHold + 1)) + kClockOffset;
            pairs[2 * i + 1] = pairs[2 * i];
        }
    }
};
inline constexpr FrameClock kFrameClock{};

} // namespace segmentpath

// Legend of pass 2 (per frame k of the segment, k counted from 0):
//  mean          DC means, lanes left and right
//  envelopes     follower envelopes, lane 0 the fast follower, lane 1 the slow
//  lastPeaks     frame of each follower's last peak, plus kClockOffset; it
//                releases once the frame is 40 or more after it (39 of hold)
//  all, aged     the smoother's running sums, last its previous output
//  m             the smoother's steps so far: it reads targets[m], writes
//                targets[m + 39]
//  run           consecutive unity targets (the smoother's unity run)
// On x86-64 the followers run kLead - 1 frames ahead of the smoother and
// leave each frame's envelope in gains[2k + 1] and, off the smoother's unity
// run, its target in gains[2k], where the smoother later writes the frame's
// gains. So the division and the smoother's branches wait on no follower: a
// change of the smoother's direction, a mispredicted branch, resolves early
// and does not throw away the followers' chain of frames still to come.
template <class Followers, bool Direct>
__attribute__((always_inline)) inline bool SegmentPath::followPass(std::int32_t frames, const Parameters& parameters,
                                                                   const Outputs* direct) noexcept {
    using namespace segmentpath;
    const __m128d makeUp = _mm_set1_pd(parameters.makeUpGain);
    const __m128d coeff = _mm_set_pd(dcCoeffRight, dcCoeffLeft);
    // The fast follower's rise is a + (e - a) * 0 = a exactly (e - a is
    // finite), the value it jumps to.
    const __m128d attack = _mm_set_pd(parameters.attackCoeff, 0.0);
    const __m128d release = _mm_set_pd(releaseSlow, releaseFast);
    const __m128d limit = _mm_set_sd(kLimit);
    __m128d mean = _mm_set_pd(meanRight, meanLeft);
    Followers followers(_mm_set_pd(envelopeSlow, envelopeFast),
                        _mm_add_pd(_mm_set_pd(lastPeakSlow, lastPeakFast), _mm_set1_pd(kClockOffset)), attack, release);
    double all = sumAll, aged = sumAged, last = smootherLast;
    std::int32_t falling = smootherFalling, run = unityRun;
    std::ptrdiff_t m = 0; // pointer-sized indices: no sign extension in the loop
    bool unity = true;
    std::ptrdiff_t k = 0; // the frame
    const std::ptrdiff_t count = frames;
    double* const delayedFrom = delayed + 2 * frameBase;
    double* const magnitudesFrom = magnitudes + 2 * frameBase;
    double* const targetsFrom = targets + targetBase;
    std::memcpy(targetsBefore, targetsFrom, sizeof targetsBefore);

    // DC removal, make-up and detector of frame j, kAhead frames before its
    // followers run, so that its chain of means overlaps theirs; the louder
    // channel's magnitude goes to both lanes.
    const auto detect = [&](std::ptrdiff_t j) __attribute__((always_inline)) {
        const __m128d x =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(input + 2 * j))));
        const __m128d d = _mm_sub_pd(x, mean);
        mean = _mm_add_pd(mean, _mm_mul_pd(coeff, d));
        const __m128d gained = _mm_mul_pd(d, makeUp);
        _mm_storeu_pd(delayedFrom + 2 * (kHistory + j), gained);
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), gained);
        // Both lanes get the louder magnitude: magnitudes are never -0 or
        // NaN, so the maximum does not depend on the operands' order.
        _mm_storeu_pd(magnitudesFrom + 2 * (kHistory + j),
                      _mm_max_pd(magnitude, _mm_shuffle_pd(magnitude, magnitude, 1)));
    };
    constexpr std::int32_t kAhead = 4;
    for (std::int32_t j = 0; j < kAhead && j < count; ++j) {
        detect(j);
    }
    const __m128d one = _mm_set1_pd(1.0);
    const auto envelopeAt = [&](std::ptrdiff_t k) __attribute__((always_inline)) {
        if (k + kAhead < count) {
            detect(k + kAhead);
        }
        const __m128d a = _mm_loadu_pd(magnitudesFrom + 2 * (kHistory + k));
        // The magnitude of 38 frames ago: the release's floor.
        const __m128d floorBoth = _mm_loadu_pd(magnitudesFrom + 2 * (k + 1));
        const __m128d now = _mm_loadu_pd(kFrameClock.pairs + 2 * (k + kHold + 1));
        const __m128d releaseFrom = _mm_loadu_pd(kFrameClock.pairs + 2 * k);
        const __m128d envelopes = followers.step(a, floorBoth, now, releaseFrom);
        return _mm_max_sd(envelopes, _mm_unpackhi_pd(envelopes, envelopes));
    };
    // kLimit / max(e, kLimit): kLimit / e at or above the limit, exactly 1.0
    // below it.
    const auto targetOf = [&](__m128d envelope) __attribute__((always_inline)) {
        return _mm_cvtsd_f64(_mm_div_sd(limit, _mm_max_sd(envelope, limit)));
    };
    // A change of direction: every history entry becomes the last output;
    // on x86-64 in pairs, the last pair overlapping the one before, so that
    // no loop branch mispredicts after the one that changed direction (the
    // 32-bit build measured faster with the loop, (MaximizerBench --benchmark_filter='^paired')).
    const auto refill = [&]() __attribute__((always_inline)) {
        if constexpr (kSixteenVectorRegisters) {
            const __m128d both = _mm_set1_pd(last);
            double* const from = targetsFrom + m;
#pragma GCC unroll 19
            for (std::ptrdiff_t i = 0; i + 1 < kHistory; i += 2) {
                _mm_storeu_pd(from + i, both);
            }
            _mm_storeu_pd(from + kHistory - 2, both);
        } else {
            for (std::ptrdiff_t i = 0; i < kHistory; ++i) {
                targetsFrom[m + i] = last;
            }
        }
        all = static_cast<double>(kHistory) * last;
        aged = GainSmoother::kAgedOfOnes * last;
    };
    // A frame in the smoother's unity run, written as the apply pass writes
    // it at unity (gain exactly 1, no clip), with its peak.
    const __m128d ceiling = _mm_set1_pd(parameters.ceilingGain);
    const __m128 spectrum = parameters.spectrumOn ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    __m128d peaks = _mm_setzero_pd();
    const auto writeUnity = [&](std::ptrdiff_t k) __attribute__((always_inline)) {
        if (Direct) {
            const __m128d out = _mm_mul_pd(_mm_loadu_pd(delayedFrom + 2 * k), ceiling);
            peaks = _mm_max_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), out), peaks);
            const __m128 pair = _mm_cvtpd_ps(out);
            _mm_store_ss(direct->left + k, pair);
            _mm_store_ss(direct->right + k, _mm_shuffle_ps(pair, pair, 1));
            if (direct->captureLeft != nullptr) {
                const __m128 captured = _mm_and_ps(pair, spectrum);
                _mm_store_ss(direct->captureLeft + k, captured);
                _mm_store_ss(direct->captureRight + k, _mm_shuffle_ps(captured, captured, 1));
            }
        }
    };
    // Frames k and k + 1 as writeUnity writes them, in one store per output
    // (a second running peak: the maximum is the same in any order).
    __m128d peaksOther = _mm_setzero_pd();
    const auto writeUnityPair = [&](std::ptrdiff_t k) __attribute__((always_inline)) {
        if (Direct) {
            const __m128d earlier = _mm_mul_pd(_mm_loadu_pd(delayedFrom + 2 * k), ceiling);
            const __m128d later = _mm_mul_pd(_mm_loadu_pd(delayedFrom + 2 * k + 2), ceiling);
            peaks = _mm_max_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), earlier), peaks);
            peaksOther = _mm_max_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), later), peaksOther);
            const __m128 both = _mm_movelh_ps(_mm_cvtpd_ps(earlier), _mm_cvtpd_ps(later)); // L R L R
            const __m128 sides = _mm_shuffle_ps(both, both, _MM_SHUFFLE(3, 1, 2, 0));      // L L R R
            _mm_storel_pi(reinterpret_cast<__m64*>(direct->left + k), sides);
            _mm_storeh_pi(reinterpret_cast<__m64*>(direct->right + k), sides);
            if (direct->captureLeft != nullptr) {
                const __m128 captured = _mm_and_ps(sides, spectrum);
                _mm_storel_pi(reinterpret_cast<__m64*>(direct->captureLeft + k), captured);
                _mm_storeh_pi(reinterpret_cast<__m64*>(direct->captureRight + k), captured);
            }
        }
    };
    // The smallest smoother output, for pass 3: a running minimum here costs
    // less than a pass over the gains, whose minimum waits on each step
    // (the outputs are finite: no NaN to care for).
    double lowest = 1.0;
    const auto storeGain = [&](double y) __attribute__((always_inline)) {
        _mm_storeu_pd(gains + 2 * k, _mm_min_pd(_mm_set1_pd(y), one));
        lowest = y < lowest ? y : lowest;
    };
    // Counts a target of 1.0 into the unity run; true once the run is long
    // enough for the smoother to answer 1.0.
    const auto unityRunTakesOver = [&](double target) __attribute__((always_inline)) {
        if (target >= 1.0) {
            return ++run > GainSmoother::kUnityRunLimit;
        }
        run = 0;
        return false;
    };
    const auto shift = [&](double target) __attribute__((always_inline)) {
        const double oldest = targetsFrom[m];
        targetsFrom[m + kHistory] = target;
        ++m;
        aged = (aged + all) - static_cast<double>(kHistory) * oldest;
        all = (all - oldest) + target;
    };

    // With the registers of x86-64 the followers run kLead - 1 frames ahead
    // of the smoother (see above). With the eight of a 32-bit processor that
    // measured slower (MaximizerBench --benchmark_filter='^paired'): there they run at the smoother's frame and hand it
    // the envelope in a register, and the helpers below go unused.
    constexpr std::ptrdiff_t kLead = kSixteenVectorRegisters ? 4 : 1;
    // Off the unity run, where the followers lead: frame k's target, and the
    // followers for the frame kLead - 1 ahead.
    const auto targetAt = [&](std::ptrdiff_t k) __attribute__((always_inline)) {
        const std::ptrdiff_t j = k + kLead - 1;
        if (j < count) {
            const __m128d led = envelopeAt(j);
            _mm_store_sd(gains + 2 * j + 1, led);
            gains[2 * j] = targetOf(led);
        }
        return gains[2 * k];
    };
    // In the unity run the envelope only: its test needs no division.
    const auto envelopeInUnityRun = [&](std::ptrdiff_t k) __attribute__((always_inline)) {
        const std::ptrdiff_t j = k + kLead - 1;
        if (j < count) {
            _mm_store_sd(gains + 2 * j + 1, envelopeAt(j));
        }
        return _mm_load_sd(gains + 2 * k + 1);
    };
    // Off the unity run from frame k: the targets of the frames from first
    // to the last one led.
    const auto targetsOfLed = [&](std::ptrdiff_t first) __attribute__((always_inline)) {
        if constexpr (kLead > 1) {
            for (std::ptrdiff_t j = first; j < k + kLead && j < count; ++j) {
                gains[2 * j] = targetOf(_mm_load_sd(gains + 2 * j + 1));
            }
        }
    };
    // A quiet segment: in the smoother's unity run, with no envelope able to
    // pass the limit, every target is exactly 1.0 and the smoother changes
    // nothing; only the DC means and the followers run. The bound: each DC
    // mean is a weighted average of the previous one and an input, so none
    // exceeds M = max(|mean|, loudest input) by more than a factor 1 + 2^-43
    // over a segment; a magnitude is at most 2 M times the make-up gain by
    // the same margin. A follower's rise lies between its envelope and the
    // magnitude, its hold keeps the envelope, its release lowers it (factor
    // at most 1) or lifts it to the magnitude of 38 frames before. The unity
    // run (41 targets of 1.0) says that the envelopes were at most the limit
    // over the last 41 frames, and so were the magnitudes of the last 40,
    // those a release in the segment can return to: a magnitude that is no
    // peak lies below the envelope before it.
    if (run > GainSmoother::kUnityRunLimit && releaseFast <= 1.0 && releaseSlow <= 1.0) {
        const double meanBound =
            std::fmax(std::fmax(std::fabs(meanLeft), std::fabs(meanRight)), static_cast<double>(loudestInput));
        if (2.0 * meanBound * parameters.makeUpGain * (1.0 + 0x1p-30) <= kLimit) {
            const auto follow = [&](std::ptrdiff_t j) __attribute__((always_inline)) {
                followers.step(
                    _mm_loadu_pd(magnitudesFrom + 2 * (kHistory + j)), _mm_loadu_pd(magnitudesFrom + 2 * (j + 1)),
                    _mm_loadu_pd(kFrameClock.pairs + 2 * (j + kHold + 1)), _mm_loadu_pd(kFrameClock.pairs + 2 * j));
                if (j + kAhead < count) {
                    detect(j + kAhead);
                }
            };
            // Two frames a step, their outputs written together.
            for (; k + 2 <= count; k += 2) {
                follow(k);
                follow(k + 1);
                writeUnityPair(k);
            }
            if (k < count) {
                follow(k);
                writeUnity(k);
                ++k;
            }
            goto done;
        }
    }
    // The loops below, as states (k advances at the end of every frame; each
    // state goes to done after the segment's last frame):
    //   from        on                                   to
    //   (entry)     unity run longer than the limit      unityLoop
    //   (entry)     falling, otherwise rising            fallingLoop, risingLoop
    //   unityLoop   envelope at most the limit           unityLoop (frame at unity)
    //   unityLoop   above it, target <= last output      fallingStep (refill if rising)
    //   unityLoop   above it, target above it            risingStep (refill if falling)
    //   unityFrame  (the frame whose unity run ends it)  unityLoop, at the next frame
    //   fallingLoop the unity run reaches the limit      unityFrame
    //   fallingLoop target above the last output         refill, risingStep
    //   fallingLoop otherwise                            fallingStep, then fallingLoop
    //   risingLoop  the unity run reaches the limit      unityFrame
    //   risingLoop  target at most the last output       refill, fallingStep
    //   risingLoop  otherwise                            risingStep, then risingLoop
    // fallingStep and risingStep are GainSmoother::smoothGain's two weighted
    // sums and its shift; unityLoop and unityFrame its early answer of 1.0.
    __m128d envelope;
    double target;
    if constexpr (kLead == 1) {
        envelope = envelopeAt(0);
    } else {
        for (std::ptrdiff_t j = 0; j < kLead && j < count; ++j) {
            _mm_store_sd(gains + 2 * j + 1, envelopeAt(j));
        }
        envelope = _mm_load_sd(gains + 1);
    }
    if (run > GainSmoother::kUnityRunLimit) {
        goto unityLoop;
    }
    if constexpr (kLead > 1) {
        targetsOfLed(1);
        target = targetOf(envelope);
    }
    if (falling != 0) {
        goto fallingLoop;
    }
    goto risingLoop;

unityLoop:
    // The smoother answers 1.0 and changes nothing while the target is 1.0,
    // that is while the envelope is at most the limit (0.999999 / e < 1 for
    // every double e above it).
    while (_mm_comile_sd(envelope, limit) != 0) {
        _mm_storeu_pd(gains + 2 * k, one);
        writeUnity(k);
        if (++k == count) {
            goto done;
        }
        if constexpr (kLead == 1) {
            envelope = envelopeAt(k);
        } else {
            envelope = envelopeInUnityRun(k);
        }
    }
    run = 0;
    targetsOfLed(k + 1);
    target = targetOf(envelope);
    if (target <= last) {
        if (falling == 0) {
            refill();
            falling = 1;
        }
        goto fallingStep;
    }
    if (falling != 0) {
        refill();
        falling = 0;
    }
    goto risingStep;

unityFrame:
    _mm_storeu_pd(gains + 2 * k, one);
    writeUnity(k);
    if (++k == count) {
        goto done;
    }
    if constexpr (kLead == 1) {
        envelope = envelopeAt(k);
    } else {
        envelope = envelopeInUnityRun(k);
    }
    goto unityLoop;

fallingLoop:
    for (;;) {
        if constexpr (kLead == 1) {
            target = targetOf(envelope);
        }
        if (unityRunTakesOver(target)) {
            goto unityFrame;
        }
        if (!(target <= last)) {
            refill();
            falling = 0;
            goto risingStep;
        }
    fallingStep:
        unity = false;
        last = (GainSmoother::kFallingNewest * target + GainSmoother::kFallingSum * all) +
               GainSmoother::kFallingAged * aged;
        shift(target);
        storeGain(last);
        if (++k == count) {
            goto done;
        }
        if constexpr (kLead == 1) {
            envelope = envelopeAt(k);
        } else {
            target = targetAt(k);
        }
    }

risingLoop:
    for (;;) {
        if constexpr (kLead == 1) {
            target = targetOf(envelope);
        }
        if (unityRunTakesOver(target)) {
            goto unityFrame;
        }
        if (target <= last) {
            refill();
            falling = 1;
            goto fallingStep;
        }
    risingStep:
        unity = false;
        last =
            (GainSmoother::kRisingNewest * target + GainSmoother::kRisingSum * all) + GainSmoother::kRisingAged * aged;
        shift(target);
        storeGain(last);
        if (++k == count) {
            goto done;
        }
        if constexpr (kLead == 1) {
            envelope = envelopeAt(k);
        } else {
            target = targetAt(k);
        }
    }

done:
    _mm_storeu_pd(directPeaks, _mm_max_pd(peaks, peaksOther));
    _mm_storeu_pd(meanAfter, mean);
    _mm_storeu_pd(envelopesAfter, followers.envelopes);
    _mm_storeu_pd(lastPeaksAfter, _mm_sub_pd(followers.lastPeaks, _mm_set1_pd(kClockOffset)));
    sumAllAfter = all;
    sumAgedAfter = aged;
    lastAfter = last;
    lowestAfter = lowest;
    fallingAfter = falling;
    unityRunAfter = run;
    targetsRead = static_cast<std::int32_t>(m);
    return unity;
}
