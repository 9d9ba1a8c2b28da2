#include "engine/SegmentPath.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/DcBlocker.h"
#include "engine/GainSmoother.h"
#include "engine/HoldRelease.h"
#include "engine/LimiterLoop.h"
#include "engine/PeakHold.h"
#include "engine/PeakHoldSmoothed.h"
#include "engine/SegmentPathFollow.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVANTA_AVX2 1
#define ORVANTA_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ORVANTA_AVX2 0
#define ORVANTA_TARGET_AVX2
#endif
#ifndef ORVANTA_AVX512
#define ORVANTA_AVX512 0
#endif

// Why a segment needs none of the per-sample loop's subnormal flushes
// (DC difference, DC mean, smoothed gain, applied gain):
//  - Every input is a float, a multiple of 2^-149. A double of magnitude at
//    least 2^-150 is a multiple of 2^-202. So when the input x is not zero,
//    x - mean is either 0 (then +0, which the flush leaves alone) or at least
//    2^-202 in magnitude: if the mean is below 2^-150 the difference is about
//    x itself, otherwise both are multiples of 2^-202. When x is zero the
//    difference is -mean, subnormal only if the mean is, and -0 only if x is
//    -0 and the mean +0: the scan turns -0 into +0, which the flush would have
//    produced.
//  - The mean moves by coeff * difference. With a difference of at least
//    2^-202 and coeff at least 1e-7 the step is far above the subnormal range
//    and a sum of such values that cancels is exact, hence 0 or a normal
//    number; the mean only gets small by decaying, by a factor of at least
//    1 - coeff per frame while its channel's input is 0. With coeff at most
//    0.01 (rates of 100 Hz and up) a segment shrinks it by at most
//    0.99^256 > 2^-4, so a mean that is 0 or at least kMeanFloor at a
//    segment's start stays 0 or above 2^-804 within it.
//  - A delayed sample is (x - mean) times a make-up gain of at least 1: 0,
//    at least 2^-206 (x not zero; faded-in samples before a segment are a
//    float times a ramp value of at least 0.078) or the mean of a silent
//    channel, at least 2^-804 by the above (delayed samples that the exact
//    loop wrote are checked against kDelayedFloor on entering). With every
//    smoothed gain at least kGainFloor no product of the two is subnormal,
//    and the smoothed gain needs no flush itself; pass 3 sends the segment to
//    the per-sample loop otherwise. Every target is at least 2^-134, but float
//    input still gets there: after a target some 1e10 below the others in
//    the smoother's window (an input sample near 1e18 after loud ones) the
//    running sums' rounding leaves a smoothed gain near 0 or below it.
// The effect lives on the host's heap, which 32-bit Windows aligns to 8
// bytes only: nothing here may ask for more (no vector members), and every
// vector load and store is unaligned.
static_assert(alignof(SegmentPath) <= alignof(double), "the segment path's state must not need 16-byte alignment");

namespace {

using segmentpath::kClockOffset;
using segmentpath::kHold;
using segmentpath::kLimit;
constexpr double kMeanFloor = 0x1p-800;
constexpr double kGainFloor = 0x1p-200;
constexpr double kDelayedFloor = 0x1p-804;
// DC coefficient of a 100 Hz rate; lower rates (larger weights) stay exact.
constexpr double kLowestRateCoeff = 0.01;
// The followers' step in the two lanes of a 128-bit register: masks and
// logical operations instead of branches. Compiled as SSE2 in follow() and,
// inlined into followAvx2(), as the same operations in the AVX encoding.
struct TwoLaneFollowers {
    __m128d envelopes;
    __m128d lastPeaks;
    const __m128d attack;
    const __m128d release;

    TwoLaneFollowers(__m128d envelopesNow, __m128d lastPeaksNow, __m128d attackBoth, __m128d releaseBoth) noexcept
        : envelopes(envelopesNow), lastPeaks(lastPeaksNow), attack(attackBoth), release(releaseBoth) {}

    __attribute__((always_inline)) __m128d step(__m128d a, __m128d floorBoth, __m128d now,
                                                __m128d releaseFrom) noexcept {
        const __m128d peak = _mm_cmpge_pd(a, envelopes);
        const __m128d risen = _mm_add_pd(a, _mm_mul_pd(_mm_sub_pd(envelopes, a), attack));
        const __m128d released = _mm_max_pd(_mm_mul_pd(envelopes, release), floorBoth);
        const __m128d releasing = _mm_cmple_pd(lastPeaks, releaseFrom);
        const __m128d held = _mm_or_pd(_mm_and_pd(releasing, released), _mm_andnot_pd(releasing, envelopes));
        envelopes = _mm_or_pd(_mm_and_pd(peak, risen), _mm_andnot_pd(peak, held));
        // A peak's frame is above every earlier one, and the others are positive.
        lastPeaks = _mm_max_pd(lastPeaks, _mm_and_pd(peak, now));
        return envelopes;
    }
};

// Four frames of output (first: frames k and k + 1, second: k + 2 and k + 3,
// each L R L R) into the outputs and, while capturing, the spectrum capture
// (zeros where the analyser is off).
template <bool Accumulate>
__attribute__((always_inline)) inline void storeFourFrames(__m128 first, __m128 second, std::int32_t k, __m128 spectrum,
                                                           const SegmentPath::Outputs& outputs) noexcept {
    __m128 left = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 right = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    if (outputs.captureLeft != nullptr) {
        _mm_storeu_ps(outputs.captureLeft + k, _mm_and_ps(left, spectrum));
        _mm_storeu_ps(outputs.captureRight + k, _mm_and_ps(right, spectrum));
    }
    if (Accumulate) {
        left = _mm_add_ps(left, _mm_loadu_ps(outputs.left + k));
        right = _mm_add_ps(right, _mm_loadu_ps(outputs.right + k));
    }
    _mm_storeu_ps(outputs.left + k, left);
    _mm_storeu_ps(outputs.right + k, right);
}

bool isTiny(double v, double floor) { return v != 0.0 && std::fabs(v) < floor; }

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// Adds the detector magnitudes that a follower's history holds to m (index i
// is the magnitude of i - 39 frames before the next one); false when they
// disagree with what is there, or the history is out of step.
bool SegmentPath::takeHistory(const HoldRelease& hold, double* m, bool* have) noexcept {
    const double* history = hold.history;
    const std::int32_t holdCount = hold.holdCount;
    const std::int32_t writeIndex = hold.writeIndex;
    const auto take = [&](std::int32_t i, double value) {
        if (have[i] && !sameBits(m[i], value)) {
            return false;
        }
        m[i] = value;
        have[i] = true;
        return true;
    };
    if (holdCount <= 0) {
        return true; // the next below-envelope frame refills from the front
    }
    if (holdCount >= kHold) {
        // Releasing: the position written next holds the oldest magnitude.
        const std::int32_t w = writeIndex >= kHold ? writeIndex - kHold : writeIndex;
        if (w < 0 || w >= kHold) {
            return false;
        }
        for (std::int32_t i = 0, at = w; i < kHold; ++i, at = at + 1 < kHold ? at + 1 : 0) {
            if (!take(i, history[at])) {
                return false;
            }
        }
        return true;
    }
    // Holding: the history holds the magnitudes since the peak from the front.
    if (writeIndex != holdCount) {
        return false;
    }
    for (std::int32_t t = 0; t < holdCount; ++t) {
        if (!take(kHold - holdCount + t, history[t])) {
            return false;
        }
    }
    return true;
}

// The inverse: a history, hold count and positions from which the follower
// continues as the segment form would. A follower in its release continues
// from the state its step leaves when the write position reaches the end
// (the oldest magnitude at 0, the read position 0); one holding from the
// state after holdCount steps of the hold. With no hold running the next
// step refills from the front, so the history stays as it is.
void SegmentPath::giveHistory(const double* magnitudes, double lastPeak, HoldRelease& hold) noexcept {
    hold.holdCount = lastPeak <= -static_cast<double>(kHold + 1) ? kHold : static_cast<std::int32_t>(-1.0 - lastPeak);
    if (hold.holdCount >= kHold) {
        hold.writeIndex = kHold;
        hold.readIndex = 0;
        for (std::int32_t i = 0; i < kHold; ++i) {
            hold.history[i] = magnitudes[2 * i];
        }
    } else if (hold.holdCount > 0) {
        hold.writeIndex = hold.holdCount;
        for (std::int32_t t = 0; t < hold.holdCount; ++t) {
            hold.history[t] = magnitudes[2 * (kHold - hold.holdCount + t)];
        }
    }
}

SegmentPath::SegmentPath() noexcept
    : input(), loudestInput(0.0f), unpackedLeft(), unpackedRight(), delayed(), magnitudes(), targets(), frameBase(0),
      targetBase(0), targetsBefore(), gains(), meanLeft(0.0), meanRight(0.0), dcCoeffLeft(0.0), dcCoeffRight(0.0),
      envelopeFast(0.0), envelopeSlow(0.0), lastPeakFast(-1.0), lastPeakSlow(-1.0), releaseFast(0.0), releaseSlow(0.0),
      sumAll(0.0), sumAged(0.0), smootherLast(1.0), smootherFalling(0), unityRun(0), targetsRead(0), meanAfter(),
      envelopesAfter(), lastPeaksAfter(), directPeaks(), sumAllAfter(0.0), sumAgedAfter(0.0), lastAfter(1.0),
      lowestAfter(1.0), fallingAfter(0), unityRunAfter(0), silenceBits(0), avx2(false), avx512(false) {
#if ORVANTA_AVX2
    avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
#if ORVANTA_AVX512
    avx512 = avx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
             __builtin_cpu_supports("avx512dq") != 0;
#endif
    // The smallest float whose magnitude, widened, is not below the silence
    // threshold: the scan compares float bits against it.
    float quiet = static_cast<float>(LimiterLoop::kSilence);
    if (static_cast<double>(quiet) < LimiterLoop::kSilence) {
        quiet = std::nextafter(quiet, 1.0f);
    }
    std::memcpy(&silenceBits, &quiet, sizeof quiet);
}

// Four frames at a time: eight at a time in 256-bit registers measured
// slower, on an x86-64 processor with AVX2, than this (MaximizerBench --benchmark_filter='^paired').
void SegmentPath::limitEncoding(Encoding most) noexcept {
    avx2 = avx2 && most != Encoding::sse2;
    avx512 = avx512 && most == Encoding::avx512;
}

std::int32_t SegmentPath::scan(const float* left, const float* right, std::int32_t frames) noexcept {
    if (frames > kMaxSegment) {
        frames = kMaxSegment;
    }
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    const __m128i infinity = _mm_set1_epi32(0x7f800000);
    const __m128i quiet = _mm_set1_epi32(silenceBits - 1);
    const __m128i negativeZero = _mm_set1_epi32(static_cast<std::int32_t>(0x80000000u));
    // The loudest input magnitude, lane by lane: a NaN (in a frame past the
    // answer) leaves the lane as it was, an infinity only makes it larger.
    __m128 loudestLanes = _mm_setzero_ps();
    const auto finish = [&](std::int32_t found, float loudestTail) {
        __m128 m = _mm_max_ps(loudestLanes, _mm_movehl_ps(loudestLanes, loudestLanes));
        m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
        const float lanes = _mm_cvtss_f32(m);
        loudestInput = lanes > loudestTail ? lanes : loudestTail;
        return found;
    };
    std::int32_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + k));
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + k));
        const __m128i al = _mm_and_si128(l, magnitude);
        const __m128i ar = _mm_and_si128(r, magnitude);
        const __m128i finite = _mm_and_si128(_mm_cmplt_epi32(al, infinity), _mm_cmplt_epi32(ar, infinity));
        const __m128i loud = _mm_or_si128(_mm_cmpgt_epi32(al, quiet), _mm_cmpgt_epi32(ar, quiet));
        const int good = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(finite, loud)));
        loudestLanes = _mm_max_ps(_mm_max_ps(_mm_castsi128_ps(al), _mm_castsi128_ps(ar)), loudestLanes);
        l = _mm_andnot_si128(_mm_cmpeq_epi32(l, negativeZero), l);
        r = _mm_andnot_si128(_mm_cmpeq_epi32(r, negativeZero), r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(input + 2 * k), _mm_unpacklo_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(input + 2 * k + 4), _mm_unpackhi_epi32(l, r));
        if (good != 15) {
            return finish(k + __builtin_ctz(static_cast<unsigned>(~good)), 0.0f);
        }
    }
    float loudestTail = 0.0f;
    for (; k < frames; ++k) {
        std::int32_t l, r;
        std::memcpy(&l, left + k, sizeof l);
        std::memcpy(&r, right + k, sizeof r);
        const std::int32_t al = l & 0x7fffffff, ar = r & 0x7fffffff;
        if (al >= 0x7f800000 || ar >= 0x7f800000 || (al < silenceBits && ar < silenceBits)) {
            return finish(k, loudestTail);
        }
        l = l == static_cast<std::int32_t>(0x80000000u) ? 0 : l;
        r = r == static_cast<std::int32_t>(0x80000000u) ? 0 : r;
        std::memcpy(input + 2 * k, &l, sizeof l);
        std::memcpy(input + 2 * k + 1, &r, sizeof r);
        float lf, rf;
        std::memcpy(&lf, &l, sizeof l);
        std::memcpy(&rf, &r, sizeof r);
        const float louder = std::fabs(lf) > std::fabs(rf) ? std::fabs(lf) : std::fabs(rf);
        loudestTail = louder > loudestTail ? louder : loudestTail;
    }
    return finish(frames, loudestTail);
}

void SegmentPath::unpackInput(std::int32_t frames) noexcept {
    for (std::int32_t k = 0; k < frames; ++k) {
        unpackedLeft[k] = input[2 * k];
        unpackedRight[k] = input[2 * k + 1];
    }
}

std::int32_t SegmentPath::scanSilence(const float* left, const float* right, std::int32_t frames) const noexcept {
    // A magnitude m is audible when silenceBits <= m < infinity: shifted by
    // INT_MIN - silenceBits, with wrap-around, that is one signed comparison.
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    const __m128i shift =
        _mm_set1_epi32(static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(silenceBits)));
    const __m128i loudest =
        _mm_set1_epi32(static_cast<std::int32_t>(0x80000000u + 0x7f800000u - static_cast<std::uint32_t>(silenceBits)));
    const auto audible = [&](const float* x) __attribute__((always_inline)) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
        return _mm_cmpgt_epi32(loudest, _mm_add_epi32(_mm_and_si128(bits, magnitude), shift));
    };
    std::int32_t k = 0;
    // Eight frames a test; the four that hold the first audible frame again.
    for (; k + 8 <= frames; k += 8) {
        const __m128i any = _mm_or_si128(_mm_or_si128(audible(left + k), audible(right + k)),
                                         _mm_or_si128(audible(left + k + 4), audible(right + k + 4)));
        if (_mm_movemask_ps(_mm_castsi128_ps(any)) != 0) {
            break;
        }
    }
    for (; k + 4 <= frames; k += 4) {
        const int loud = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(audible(left + k), audible(right + k))));
        if (loud != 0) {
            return k + __builtin_ctz(static_cast<unsigned>(loud));
        }
    }
    for (; k < frames; ++k) {
        std::int32_t l, r;
        std::memcpy(&l, left + k, sizeof l);
        std::memcpy(&r, right + k, sizeof r);
        const std::int32_t al = l & 0x7fffffff, ar = r & 0x7fffffff;
        if ((al < 0x7f800000 && al >= silenceBits) || (ar < 0x7f800000 && ar >= silenceBits)) {
            return k;
        }
    }
    return frames;
}

bool SegmentPath::enter(const DcBlocker& dcLeft, const DcBlocker& dcRight, const PeakHold& fast,
                        const PeakHoldSmoothed& slow, const GainSmoother& smoother, const double* delayLeft,
                        const double* delayRight, std::int32_t delayWritePos) noexcept {
    if (!(dcLeft.getCoeff() <= kLowestRateCoeff) || !(dcRight.getCoeff() <= kLowestRateCoeff) ||
        !(dcLeft.getCoeff() >= 1e-7) || !(dcRight.getCoeff() >= 1e-7)) {
        return false;
    }
    // The delay line's next write position, and one past it the frame of 39
    // frames ago.
    const std::int32_t w = delayWritePos < kDelayRing ? delayWritePos : 0;
    const std::int32_t oldest = w + 1 < kDelayRing ? w + 1 : 0;
    const auto next = [](std::int32_t at, std::int32_t size) { return at + 1 < size ? at + 1 : 0; };
    for (std::int32_t i = 0, at = oldest; i < kHistory; ++i, at = next(at, kDelayRing)) {
        if (isTiny(delayLeft[at], kDelayedFloor) || isTiny(delayRight[at], kDelayedFloor)) {
            return false;
        }
    }
    double m[kHistory] = {};
    bool have[kHistory] = {};
    if (!takeHistory(fast.hold, m, have) || !takeHistory(slow.hold, m, have)) {
        return false;
    }
    const double meanL = dcLeft.getMean(), meanR = dcRight.getMean();
    if (isTiny(meanL, kMeanFloor) || isTiny(meanR, kMeanFloor)) {
        return false;
    }

    frameBase = 0;
    targetBase = 0;
    for (std::int32_t i = 0, at = oldest; i < kHistory; ++i, at = next(at, kDelayRing)) {
        delayed[2 * i] = delayLeft[at];
        delayed[2 * i + 1] = delayRight[at];
        magnitudes[2 * i] = m[i];
        magnitudes[2 * i + 1] = m[i];
    }
    meanLeft = meanL;
    meanRight = meanR;
    dcCoeffLeft = dcLeft.getCoeff();
    dcCoeffRight = dcRight.getCoeff();
    envelopeFast = fast.envelope;
    envelopeSlow = slow.envelope;
    lastPeakFast = -1.0 - fast.hold.holdCount;
    lastPeakSlow = -1.0 - slow.hold.holdCount;
    releaseFast = fast.releaseFactor;
    releaseSlow = slow.releaseFactor;
    // Oldest first: the smoother's next step reads targets[0]; the entry of
    // age a is at ring[(head + a) % 39].
    for (std::int32_t i = kHistory - 1, at = smoother.head; i >= 0; --i, at = next(at, kHistory)) {
        targets[i] = smoother.ring[at];
    }
    sumAll = smoother.sumAll;
    sumAged = smoother.sumAged;
    smootherLast = smoother.smootherLast;
    smootherFalling = smoother.smootherFalling;
    unityRun = smoother.unityRun;
    return true;
}

void SegmentPath::leave(DcBlocker& dcLeft, DcBlocker& dcRight, PeakHold& fast, PeakHoldSmoothed& slow,
                        GainSmoother& smoother, double* delayLeft, double* delayRight,
                        std::int32_t& delayWritePos) const noexcept {
    dcLeft.setMean(meanLeft);
    dcRight.setMean(meanRight);
    // Written next at 0, so position 1 + i holds the frame of 39 - i ago.
    delayLeft[0] = 0.0;
    delayRight[0] = 0.0;
    for (std::int32_t i = 0; i < kHistory; ++i) {
        delayLeft[1 + i] = delayed[2 * (frameBase + i)];
        delayRight[1 + i] = delayed[2 * (frameBase + i) + 1];
    }
    delayWritePos = 0;
    fast.envelope = envelopeFast;
    slow.envelope = envelopeSlow;
    giveHistory(magnitudes + 2 * frameBase, lastPeakFast, fast.hold);
    giveHistory(magnitudes + 2 * frameBase, lastPeakSlow, slow.hold);
    smoother.head = 0;
    for (std::int32_t age = 0; age < kHistory; ++age) {
        smoother.ring[age] = targets[targetBase + kHistory - 1 - age];
    }
    smoother.sumAll = sumAll;
    smoother.sumAged = sumAged;
    smoother.smootherLast = smootherLast;
    smoother.smootherFalling = smootherFalling;
    smoother.unityRun = unityRun;
}

bool SegmentPath::meansInRange() const noexcept {
    return !isTiny(meanLeft, kMeanFloor) && !isTiny(meanRight, kMeanFloor);
}

template <bool Accumulate>
bool SegmentPath::process(std::int32_t frames, const Parameters& parameters, const Outputs& outputs) noexcept {
    // Replacing outputs take the frames of the smoother's unity run from pass
    // 2 directly; where the whole segment was at unity that is all of them,
    // otherwise the apply pass writes every frame again, with the same values.
    const Outputs* const direct = Accumulate ? nullptr : &outputs;
    const bool unity = avx512 ? followAvx512(frames, parameters, direct)
                       : avx2 ? followAvx2(frames, parameters, direct)
                              : follow(frames, parameters, direct);
    // Pass 3: a gain below the floor needs the per-sample loop's flushes (which
    // write every output of the segment again).
    if (!unity && !(lowestAfter >= kGainFloor)) {
        std::memcpy(targets + targetBase, targetsBefore, sizeof targetsBefore);
        return false;
    }
    if (unity && !Accumulate) {
        // Magnitudes are never -0 or NaN, so the maximum is the same in any order.
        const bool metersOn = parameters.metersOn;
        *outputs.meterPeakLeft = metersOn ? std::fmax(directPeaks[0], *outputs.meterPeakLeft) : 0.0;
        *outputs.meterPeakRight = metersOn ? std::fmax(directPeaks[1], *outputs.meterPeakRight) : 0.0;
    } else if (avx2) {
        if (unity) {
            applyAvx2<Accumulate, true>(frames, parameters, outputs);
        } else {
            applyAvx2<Accumulate, false>(frames, parameters, outputs);
        }
    } else if (unity) {
        apply<Accumulate, true>(frames, parameters, outputs);
    } else {
        apply<Accumulate, false>(frames, parameters, outputs);
    }
    commit(frames);
    return true;
}

template <bool Accumulate, bool Unity>
__attribute__((always_inline)) inline void SegmentPath::applyPass(std::int32_t frames, std::int32_t first,
                                                                  const Parameters& parameters,
                                                                  const Outputs& outputs) noexcept {
    using namespace branchless;
    const __m128d ceiling = _mm_set1_pd(parameters.ceilingGain);
    const __m128d limit = _mm_set1_pd(kLimit);
    const __m128d negativeLimit = _mm_set1_pd(-kLimit);
    const __m128 spectrum = parameters.spectrumOn ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    const bool capture = outputs.captureLeft != nullptr;
    // Four running peaks, so that their maxima do not wait on each other.
    __m128d peaks[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    // Frame k's output before the conversion to float. At unity the gain is
    // exactly 1 and, as every delayed sample of a frame in the smoother's
    // unity run is at most the limit, the clip is void: a magnitude above it
    // at frame j makes the target of frame j or j - 1 fall below 1 (the fast
    // follower's envelope after frame j is at least the magnitude, unless it
    // was above it after frame j - 1), and both are among the 41 unity
    // targets of a frame 39 later.
    const auto frame = [&](std::int32_t k, __m128d & peak) __attribute__((always_inline)) {
        __m128d out = _mm_loadu_pd(delayed + 2 * (frameBase + first + k));
        if (!Unity) {
            out = _mm_mul_pd(out, _mm_loadu_pd(gains + 2 * (first + k)));
            out = _mm_min_pd(_mm_max_pd(out, negativeLimit), limit);
        }
        out = _mm_mul_pd(out, ceiling);
        peak = _mm_max_pd(absolute(out), peak);
        return _mm_cvtpd_ps(out);
    };
    std::int32_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m128 first = _mm_movelh_ps(frame(k, peaks[0]), frame(k + 1, peaks[1])); // L R L R
        const __m128 second = _mm_movelh_ps(frame(k + 2, peaks[2]), frame(k + 3, peaks[3]));
        storeFourFrames<Accumulate>(first, second, k, spectrum, outputs);
    }
    for (; k < frames; ++k) {
        __m128 result = frame(k, peaks[0]);
        if (capture) {
            const __m128 captured = _mm_and_ps(result, spectrum);
            _mm_store_ss(outputs.captureLeft + k, captured);
            _mm_store_ss(outputs.captureRight + k, _mm_shuffle_ps(captured, captured, 1));
        }
        if (Accumulate) {
            result = _mm_add_ps(result, _mm_unpacklo_ps(_mm_load_ss(outputs.left + k), _mm_load_ss(outputs.right + k)));
        }
        _mm_store_ss(outputs.left + k, result);
        _mm_store_ss(outputs.right + k, _mm_shuffle_ps(result, result, 1));
    }
    if (parameters.metersOn) {
        // Magnitudes are never -0 or NaN, so the maximum is the same in any order.
        const __m128d peak = _mm_max_pd(_mm_max_pd(_mm_max_pd(peaks[0], peaks[1]), _mm_max_pd(peaks[2], peaks[3])),
                                        _mm_set_pd(*outputs.meterPeakRight, *outputs.meterPeakLeft));
        _mm_storel_pd(outputs.meterPeakLeft, peak);
        _mm_storeh_pd(outputs.meterPeakRight, peak);
    } else {
        *outputs.meterPeakLeft = 0.0;
        *outputs.meterPeakRight = 0.0;
    }
}

void SegmentPath::commit(std::int32_t frames) noexcept {
    meanLeft = meanAfter[0];
    meanRight = meanAfter[1];
    envelopeFast = envelopesAfter[0];
    envelopeSlow = envelopesAfter[1];
    // Relative to the next segment; anything 40 or more frames back releases.
    const double back = static_cast<double>(frames);
    const double earliest = -static_cast<double>(kHold + 1);
    const double fastPeak = lastPeaksAfter[0] - back;
    const double slowPeak = lastPeaksAfter[1] - back;
    lastPeakFast = fastPeak < earliest ? earliest : fastPeak;
    lastPeakSlow = slowPeak < earliest ? earliest : slowPeak;
    sumAll = sumAllAfter;
    sumAged = sumAgedAfter;
    smootherLast = lastAfter;
    smootherFalling = fallingAfter;
    unityRun = unityRunAfter;
    // The next segment's history starts where this one's last 39 frames do;
    // it moves to the front when the next segment might not fit behind it.
    frameBase += frames;
    if (frameBase + kHistory + kMaxSegment > kBufferFrames) {
        std::memmove(delayed, delayed + 2 * frameBase, sizeof(double) * 2 * kHistory);
        std::memmove(magnitudes, magnitudes + 2 * frameBase, sizeof(double) * 2 * kHistory);
        frameBase = 0;
    }
    targetBase += targetsRead;
    if (targetBase + kHistory + kMaxSegment > kBufferFrames) {
        std::memmove(targets, targets + targetBase, sizeof(double) * kHistory);
        targetBase = 0;
    }
}

#if !ORVANTA_AVX512
// Builds without the AVX-512 file never set `avx512`, so this is never
// called; it only lets process() link.
bool SegmentPath::followAvx512(std::int32_t frames, const Parameters& parameters, const Outputs* direct) noexcept {
    return followAvx2(frames, parameters, direct);
}
#endif

bool SegmentPath::follow(std::int32_t frames, const Parameters& parameters, const Outputs* direct) noexcept {
    return direct != nullptr ? followPass<TwoLaneFollowers, true>(frames, parameters, direct)
                             : followPass<TwoLaneFollowers, false>(frames, parameters, direct);
}

ORVANTA_TARGET_AVX2 bool SegmentPath::followAvx2(std::int32_t frames, const Parameters& parameters,
                                                 const Outputs* direct) noexcept {
    return direct != nullptr ? followPass<TwoLaneFollowers, true>(frames, parameters, direct)
                             : followPass<TwoLaneFollowers, false>(frames, parameters, direct);
}

template <bool Accumulate, bool Unity>
void SegmentPath::apply(std::int32_t frames, const Parameters& parameters, const Outputs& outputs) noexcept {
    applyPass<Accumulate, Unity>(frames, 0, parameters, outputs);
}

#if ORVANTA_AVX2
// The apply pass two frames per register: the same operations lane by lane.
template <bool Accumulate, bool Unity>
ORVANTA_TARGET_AVX2 void SegmentPath::applyAvx2(std::int32_t frames, const Parameters& parameters,
                                                const Outputs& outputs) noexcept {
    const __m256d ceiling = _mm256_set1_pd(parameters.ceilingGain);
    const __m256d limit = _mm256_set1_pd(kLimit);
    const __m256d negativeLimit = _mm256_set1_pd(-kLimit);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m128 spectrum = parameters.spectrumOn ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    const bool capture = outputs.captureLeft != nullptr;
    // Two running peaks, so that their maxima do not wait on each other.
    __m256d peaks[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
    // Frames k and k + 1 (L R L R), as floats.
    const auto twoFrames = [&](std::int32_t k, __m256d & peak) ORVANTA_TARGET_AVX2 __attribute__((always_inline)) {
        __m256d out = _mm256_loadu_pd(delayed + 2 * (frameBase + k));
        if (!Unity) {
            out = _mm256_mul_pd(out, _mm256_loadu_pd(gains + 2 * k));
            out = _mm256_min_pd(_mm256_max_pd(out, negativeLimit), limit);
        }
        out = _mm256_mul_pd(out, ceiling);
        peak = _mm256_max_pd(_mm256_andnot_pd(sign, out), peak);
        return _mm256_cvtpd_ps(out);
    };
    std::int32_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m128 first = twoFrames(k, peaks[0]);
        const __m128 second = twoFrames(k + 2, peaks[1]);
        storeFourFrames<Accumulate>(first, second, k, spectrum, outputs);
    }
    // The rest frame by frame; the peaks of both halves join it (the
    // magnitudes are never -0 or NaN, so the maximum is the same in any order).
    double peakLeft = *outputs.meterPeakLeft, peakRight = *outputs.meterPeakRight;
    const __m256d peak = _mm256_max_pd(peaks[0], peaks[1]);
    const __m128d halves = _mm_max_pd(_mm256_castpd256_pd128(peak), _mm256_extractf128_pd(peak, 1));
    const Outputs rest{outputs.left + k,
                       outputs.right + k,
                       capture ? outputs.captureLeft + k : nullptr,
                       capture ? outputs.captureRight + k : nullptr,
                       &peakLeft,
                       &peakRight};
    const Parameters restParameters{parameters.makeUpGain, parameters.ceilingGain, parameters.attackCoeff, true,
                                    parameters.spectrumOn};
    applyPass<Accumulate, Unity>(frames - k, k, restParameters, rest);
    if (parameters.metersOn) {
        const __m128d all = _mm_max_pd(halves, _mm_set_pd(peakRight, peakLeft));
        _mm_storel_pd(outputs.meterPeakLeft, all);
        _mm_storeh_pd(outputs.meterPeakRight, all);
    } else {
        *outputs.meterPeakLeft = 0.0;
        *outputs.meterPeakRight = 0.0;
    }
}
#else
// Builds without AVX2 (32-bit) never set `avx2`, so this is never called; it
// only lets process() link.
template <bool Accumulate, bool Unity>
void SegmentPath::applyAvx2(std::int32_t frames, const Parameters& parameters, const Outputs& outputs) noexcept {
    applyPass<Accumulate, Unity>(frames, 0, parameters, outputs);
}
#endif

template bool SegmentPath::process<false>(std::int32_t, const Parameters&, const Outputs&) noexcept;
template bool SegmentPath::process<true>(std::int32_t, const Parameters&, const Outputs&) noexcept;
