// Helpers of the per-sample code: a branch-free choice for indices that wrap
// at a fixed period (which defeats branch predictors), and SSE2 operations on
// two doubles in one register (lane 0 left, lane 1 right), where each lane
// computes exactly what the scalar code would.
#pragma once

#include <cstdint>

#if !defined(__SSE2__) && !defined(_M_X64)
#error "The engine's audio path needs SSE2 (x86-64, or i686 built with -msse2)."
#endif
#include <emmintrin.h>

namespace branchless {

inline std::int32_t choose(bool condition, std::int32_t ifTrue, std::int32_t ifFalse) noexcept {
    const std::int32_t mask = -static_cast<std::int32_t>(condition);
    return (ifTrue & mask) | (ifFalse & ~mask);
}

inline __m128d absolute(__m128d v) noexcept { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }

} // namespace branchless
