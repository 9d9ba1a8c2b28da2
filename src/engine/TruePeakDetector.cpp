/*
 * Estimates the true peak of a stereo stream by interpolating eight points per sample interval
 * from a float history of each channel, and pairs that estimate with the input delayed by a fixed
 * number of frames. step is the only per-sample path: it appends the frame to doubled input rings,
 * evaluates one interval for both channels, stores that interval's largest magnitude in a doubled
 * estimate ring, takes the maximum over the last kWindow estimates, and swaps the frame through a
 * delay ring. Rings and positions belong to the one caller of step and clear; clear leaves them as
 * the constructor does.
 */
#include "engine/TruePeakDetector.h"

#include <cstring>

#include "engine/Branchless.h"

namespace {

// coefficients[k][p]: weight of tap k (x[c - 6 + k]) at the point p / 8 of a
// sample before x[c]. A table rather than computed, so that every build holds
// the same bits whatever its sin.
alignas(16) const float kCoefficients[TruePeakDetector::kTaps][TruePeakDetector::kPhases] = {
    {0.000000000e+00f, -1.306950805e-04f, -2.761862168e-04f, -4.094920522e-04f, -4.996043241e-04f, -5.172407167e-04f,
     -4.413374922e-04f, -2.650579458e-04f},
    {0.000000000e+00f, 3.226247732e-04f, 6.543415338e-04f, 9.355235016e-04f, 1.104903612e-03f, 1.110923526e-03f,
     9.230849962e-04f, 5.411323304e-04f},
    {0.000000000e+00f, -6.311687098e-04f, -1.256134737e-03f, -1.764632393e-03f, -2.050261255e-03f, -2.030090827e-03f,
     -1.662772093e-03f, -9.616704213e-04f},
    {0.000000000e+00f, 1.094233290e-03f, 2.153042692e-03f, 2.992108155e-03f, 3.440904626e-03f, 3.373918239e-03f,
     2.737828876e-03f, 1.569417556e-03f},
    {0.000000000e+00f, -1.756309507e-03f, -3.428954069e-03f, -4.729807548e-03f, -5.400408633e-03f, -5.258951900e-03f,
     -4.239331472e-03f, -2.414712061e-03f},
    {0.000000000e+00f, 2.669958574e-03f, 5.183173767e-03f, 7.110448425e-03f, 8.075776108e-03f, 7.824236030e-03f,
     6.276286580e-03f, 3.558015228e-03f},
    {0.000000000e+00f, -3.898819288e-03f, -7.536477296e-03f, -1.029622409e-02f, -1.164758696e-02f, -1.124151489e-02f,
     -8.984123871e-03f, -5.074908457e-03f},
    {0.000000000e+00f, 5.523512448e-03f, 1.064296805e-02f, 1.449563874e-02f, 1.634979917e-02f, 1.573511073e-02f,
     1.254122790e-02f, 7.065816265e-03f},
    {0.000000000e+00f, -7.653132373e-03f, -1.471317265e-02f, -1.999633913e-02f, -2.250842760e-02f, -2.162083417e-02f,
     -1.720138115e-02f, -9.675144312e-03f},
    {0.000000000e+00f, 1.044803258e-02f, 2.006003516e-02f, 2.723081498e-02f, 3.061935682e-02f, 2.938471691e-02f,
     2.335982292e-02f, 1.313051151e-02f},
    {0.000000000e+00f, -1.416724277e-02f, -2.719542779e-02f, -3.691548132e-02f, -4.151461438e-02f, -3.985292836e-02f,
     -3.169731857e-02f, -1.782926625e-02f},
    {0.000000000e+00f, 1.927557704e-02f, 3.705100298e-02f, 5.037332691e-02f, 5.675367876e-02f, 5.459774337e-02f,
     4.352988096e-02f, 2.455203476e-02f},
    {0.000000000e+00f, -2.671769951e-02f, -5.155437921e-02f, -7.039305221e-02f, -7.968810503e-02f, -7.706739183e-02f,
     -6.180565684e-02f, -3.508703111e-02f},
    {0.000000000e+00f, 3.876472272e-02f, 7.546332056e-02f, 1.040527989e-01f, 1.190818364e-01f, 1.165704621e-01f,
     9.476003483e-02f, 5.461687022e-02f},
    {0.000000000e+00f, -6.256923975e-02f, -1.244867948e-01f, -1.759669684e-01f, -2.072086196e-01f, -2.096419803e-01f,
     -1.771106893e-01f, -1.068319777e-01f},
    {0.000000000e+00f, 1.380929665e-01f, 2.983634028e-01f, 4.686837979e-01f, 6.350913723e-01f, 7.832313618e-01f,
     8.998906829e-01f, 9.744386494e-01f},
    {1.000000000e+00f, 9.744386494e-01f, 8.998906829e-01f, 7.832313618e-01f, 6.350913723e-01f, 4.686837979e-01f,
     2.983634028e-01f, 1.380929665e-01f},
    {0.000000000e+00f, -1.068319777e-01f, -1.771106893e-01f, -2.096419803e-01f, -2.072086196e-01f, -1.759669684e-01f,
     -1.244867948e-01f, -6.256923975e-02f},
    {0.000000000e+00f, 5.461687022e-02f, 9.476003483e-02f, 1.165704621e-01f, 1.190818364e-01f, 1.040527989e-01f,
     7.546332056e-02f, 3.876472272e-02f},
    {0.000000000e+00f, -3.508703111e-02f, -6.180565684e-02f, -7.706739183e-02f, -7.968810503e-02f, -7.039305221e-02f,
     -5.155437921e-02f, -2.671769951e-02f},
    {0.000000000e+00f, 2.455203476e-02f, 4.352988096e-02f, 5.459774337e-02f, 5.675367876e-02f, 5.037332691e-02f,
     3.705100298e-02f, 1.927557704e-02f},
    {0.000000000e+00f, -1.782926625e-02f, -3.169731857e-02f, -3.985292836e-02f, -4.151461438e-02f, -3.691548132e-02f,
     -2.719542779e-02f, -1.416724277e-02f},
    {0.000000000e+00f, 1.313051151e-02f, 2.335982292e-02f, 2.938471691e-02f, 3.061935682e-02f, 2.723081498e-02f,
     2.006003516e-02f, 1.044803258e-02f},
    {0.000000000e+00f, -9.675144312e-03f, -1.720138115e-02f, -2.162083417e-02f, -2.250842760e-02f, -1.999633913e-02f,
     -1.471317265e-02f, -7.653132373e-03f},
    {0.000000000e+00f, 7.065816265e-03f, 1.254122790e-02f, 1.573511073e-02f, 1.634979917e-02f, 1.449563874e-02f,
     1.064296805e-02f, 5.523512448e-03f},
    {0.000000000e+00f, -5.074908457e-03f, -8.984123871e-03f, -1.124151489e-02f, -1.164758696e-02f, -1.029622409e-02f,
     -7.536477296e-03f, -3.898819288e-03f},
    {0.000000000e+00f, 3.558015228e-03f, 6.276286580e-03f, 7.824236030e-03f, 8.075776108e-03f, 7.110448425e-03f,
     5.183173767e-03f, 2.669958574e-03f},
    {0.000000000e+00f, -2.414712061e-03f, -4.239331472e-03f, -5.258951900e-03f, -5.400408633e-03f, -4.729807548e-03f,
     -3.428954069e-03f, -1.756309507e-03f},
    {0.000000000e+00f, 1.569417556e-03f, 2.737828876e-03f, 3.373918239e-03f, 3.440904626e-03f, 2.992108155e-03f,
     2.153042692e-03f, 1.094233290e-03f},
    {0.000000000e+00f, -9.616704213e-04f, -1.662772093e-03f, -2.030090827e-03f, -2.050261255e-03f, -1.764632393e-03f,
     -1.256134737e-03f, -6.311687098e-04f},
    {0.000000000e+00f, 5.411323304e-04f, 9.230849962e-04f, 1.110923526e-03f, 1.104903612e-03f, 9.355235016e-04f,
     6.543415338e-04f, 3.226247732e-04f},
    {0.000000000e+00f, -2.650579458e-04f, -4.413374922e-04f, -5.172407167e-04f, -4.996043241e-04f, -4.094920522e-04f,
     -2.761862168e-04f, -1.306950805e-04f},
};

// Clears each lane's sign bit, so -0.5 becomes 0.5; a NaN stays NaN.
inline __m128 absolute(__m128 v) noexcept { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// Horizontal maximum of the four lanes: for {3, 1, 7, 2} the first step puts {7, 2} in lanes 0 and
// 1, the second compares lane 0 with lane 1 and answers 7.
inline float largest(__m128 v) noexcept {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

// The estimates at the eight points of one channel's interval, as magnitudes.
inline __m128 interval(const float* taps, __m128& upper) noexcept {
    // Each tap is broadcast and multiplied by its table row: low accumulates phases 0 to 3, high
    // phases 4 to 7. A row of eight floats is 32 bytes, so with the table's 16-byte alignment both
    // aligned loads stay legal.
    __m128 low = _mm_mul_ps(_mm_set1_ps(taps[0]), _mm_load_ps(kCoefficients[0]));
    __m128 high = _mm_mul_ps(_mm_set1_ps(taps[0]), _mm_load_ps(kCoefficients[0] + 4));
    for (std::int32_t k = 1; k < TruePeakDetector::kTaps; ++k) {
        const __m128 x = _mm_set1_ps(taps[k]);
        low = _mm_add_ps(low, _mm_mul_ps(x, _mm_load_ps(kCoefficients[k])));
        high = _mm_add_ps(high, _mm_mul_ps(x, _mm_load_ps(kCoefficients[k] + 4)));
    }
    // Magnitudes, because the caller only compares sizes across channels and phases.
    upper = absolute(high);
    return absolute(low);
}

} // namespace

// Value-initialisation zeroes every ring, so missing history reads as silence and the first
// kExtraLatency frames returned are zeros.
TruePeakDetector::TruePeakDetector() noexcept
    : left(), right(), estimates(), delayed(), inputPos(0), estimatePos(0), delayPos(0) {}

// Same state as after construction: history treated as silence, delayed output zero.
void TruePeakDetector::clear() noexcept {
    std::memset(left, 0, sizeof left);
    std::memset(right, 0, sizeof right);
    std::memset(estimates, 0, sizeof estimates);
    std::memset(delayed, 0, sizeof delayed);
    inputPos = 0;
    estimatePos = 0;
    delayPos = 0;
}

__m128d TruePeakDetector::step(__m128d frame, double& magnitude) noexcept {
    // Clamping to plus or minus 1e30 before narrowing keeps large doubles finite as floats; an
    // infinity times a zero coefficient would give NaN. SSE max and min answer the second operand
    // when a lane is NaN, so a NaN input is stored as -1e30.
    const __m128d bound = _mm_set1_pd(1e30);
    const __m128 narrow = _mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(frame, _mm_sub_pd(_mm_setzero_pd(), bound)), bound));
    const float newLeft = _mm_cvtss_f32(narrow);
    const float newRight = _mm_cvtss_f32(_mm_shuffle_ps(narrow, narrow, 1));
    // Each sample is written twice, kInputRing apart, so any kTaps consecutive samples ending at
    // the newest lie contiguous and interval() reads them without wrapping; the mask needs
    // kInputRing to be a power of two.
    left[inputPos] = newLeft;
    left[inputPos + kInputRing] = newLeft;
    right[inputPos] = newRight;
    right[inputPos + kInputRing] = newRight;
    inputPos = (inputPos + 1) & (kInputRing - 1);

    // The interval that ends kTapsAhead frames before the newest.
    const std::int32_t oldest = inputPos + kInputRing - kTaps;
    // After the increment inputPos names the oldest slot, so the window from oldest ends at a copy
    // of the newest: when inputPos wrapped to 0 its last index is kInputRing - 1, the first copy;
    // otherwise it is the mirror copy at the old position plus kInputRing. Needs kTaps no larger
    // than kInputRing.
    __m128 leftHigh, rightHigh;
    const __m128 leftLow = interval(left + oldest, leftHigh);
    const __m128 rightLow = interval(right + oldest, rightHigh);
    // One number per frame: the largest of sixteen magnitudes, eight phases in each channel.
    const float estimate = largest(_mm_max_ps(_mm_max_ps(leftLow, leftHigh), _mm_max_ps(rightLow, rightHigh)));
    // The same doubled-ring scheme as the input, so the window below is contiguous.
    estimates[estimatePos] = estimate;
    estimates[estimatePos + kEstimateRing] = estimate;
    estimatePos = (estimatePos + 1) & (kEstimateRing - 1);

    // The last kWindow estimates, newest included; loads are unaligned because the start moves by
    // one float each call. The loop takes kWindow to be a multiple of four, at least four.
    const float* window = estimates + estimatePos + kEstimateRing - kWindow;
    __m128 most = _mm_loadu_ps(window);
    for (std::int32_t i = 4; i < kWindow; i += 4) {
        most = _mm_max_ps(most, _mm_loadu_ps(window + i));
    }

    // Read before write: the slot holds the frame stored kExtraLatency calls ago, which step
    // returns; it is the unclamped double, not the float copy.
    const __m128d out = _mm_loadu_pd(delayed + 2 * delayPos);
    _mm_storeu_pd(delayed + 2 * delayPos, frame);
    // Wraps by comparison, so kExtraLatency need not be a power of two.
    delayPos = delayPos + 1 == kExtraLatency ? 0 : delayPos + 1;

    const __m128d own = branchless::absolute(out);
    // The larger absolute value of the delayed frame's two channels.
    const double sampled = _mm_cvtsd_f64(_mm_max_sd(own, _mm_unpackhi_pd(own, own)));
    // The windowed interpolated peak is scaled by kGridMargin; magnitude takes the larger of it
    // and the sampled peak, so for numeric values it is at least the delayed frame's own peak.
    const double between = static_cast<double>(largest(most)) * kGridMargin;
    magnitude = between > sampled ? between : sampled;
    return out;
}
