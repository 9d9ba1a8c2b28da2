// Pass 2 of the segment path with the followers in AVX-512 registers and masks.
// This file alone is compiled for AVX-512 (x86-64, not on Windows, whose
// compilers cannot align the stack for its registers); SegmentPath chooses
// it at run time. Everything here is local to this file or an intrinsic, so
// no code compiled for AVX-512 can stand in for a function of another file.
#include <immintrin.h>

#include "engine/SegmentPathFollow.h"

namespace {

// The same operations as the SSE2 step, lane by lane, with masks in mask
// registers: the release merges into the held envelopes and the rise into
// them under its mask, instead of being blended. The chain from one frame's
// envelopes to the next is shortened too: whether a follower releases comes
// from its last peak before the previous frame and from whether that frame
// was a peak (a peak at frame k - 1 is less than 40 frames before frame k,
// every other stored frame is positive and above the previous one), and a new
// peak's frame replaces the last one (it is above every earlier one).
struct Avx512Followers {
    __m128d envelopes;
    __m128d lastPeaks;
    const __m128d attack;
    const __m128d release;
    __m128d peaksBefore;   // the last peaks before the previous frame
    __mmask8 previousPeak; // the previous frame was a peak, lane by lane

    Avx512Followers(__m128d envelopesNow, __m128d lastPeaksNow, __m128d attackBoth, __m128d releaseBoth) noexcept
        : envelopes(envelopesNow), lastPeaks(lastPeaksNow), attack(attackBoth), release(releaseBoth),
          peaksBefore(lastPeaksNow), previousPeak(0) {}

    __attribute__((always_inline)) __m128d step(__m128d a, __m128d floorBoth, __m128d now,
                                                __m128d releaseFrom) noexcept {
        const __mmask8 releasing = _kandn_mask8(previousPeak, _mm_cmp_pd_mask(peaksBefore, releaseFrom, _CMP_LE_OQ));
        const __m128d held = _mm_mask_max_pd(envelopes, releasing, _mm_mul_pd(envelopes, release), floorBoth);
        const __mmask8 peak = _mm_cmp_pd_mask(a, envelopes, _CMP_GE_OQ);
        envelopes = _mm_mask_mov_pd(held, peak, _mm_add_pd(a, _mm_mul_pd(_mm_sub_pd(envelopes, a), attack)));
        peaksBefore = lastPeaks;
        lastPeaks = _mm_mask_mov_pd(lastPeaks, peak, now);
        previousPeak = peak;
        return envelopes;
    }
};

} // namespace

bool SegmentPath::followAvx512(std::int32_t frames, const Parameters& parameters, const Outputs* direct) noexcept {
    return direct != nullptr ? followPass<Avx512Followers, true>(frames, parameters, direct)
                             : followPass<Avx512Followers, false>(frames, parameters, direct);
}
