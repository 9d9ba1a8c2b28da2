// The engine's one subnormal guard: a double whose exponent bits are all zero
// (zero or subnormal) becomes +0.0, so decaying state never drops into slow
// subnormal arithmetic. NaN and infinities pass unchanged.
#pragma once

#include <cfloat>
#include <cmath>

// Any thread; constant time, no branch on x86 (compiles to compare and mask).
inline double flushSubnormal(double x) noexcept { return std::fabs(x) < DBL_MIN ? 0.0 : x; }
