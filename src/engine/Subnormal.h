// The engine's one subnormal guard: a double whose exponent bits are all zero
// (zero or subnormal) becomes +0.0, so decaying state never drops into slow
// subnormal arithmetic. NaN and infinities pass unchanged. The same test in
// four forms: a scalar or two lanes of an SSE2 register (lane by lane), each
// as compare and mask or, for values that are almost never zero or
// subnormal, behind a predicted branch that keeps the check off the chain of
// dependent operations.
#pragma once

#include <cfloat>
#include <cmath>

#if !defined(__SSE2__) && !defined(_M_X64)
#error "The engine's audio path needs SSE2 (x86-64, or i686 built with -msse2)."
#endif
#include <emmintrin.h>

// Any thread; constant time, no branch on x86 (compiles to compare and mask).
inline double flushSubnormal(double x) noexcept { return std::fabs(x) < DBL_MIN ? 0.0 : x; }

inline double flushSubnormalRarely(double x) noexcept {
    if (__builtin_expect(std::fabs(x) < DBL_MIN, 0)) {
        x = 0.0;
    }
    return x;
}

inline __m128d flushSubnormal(__m128d v) noexcept {
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_andnot_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(DBL_MIN)), v);
}

inline __m128d flushSubnormalRarely(__m128d v) noexcept {
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    if (_mm_movemask_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(DBL_MIN))) != 0) {
        v = flushSubnormal(v);
    }
    return v;
}
