#include "TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Kaiser window shape: 7 puts the first sidelobes near -70 dB with a
// transition of about 0.05 of the rate on each side of the original Nyquist
// frequency.
constexpr double kKaiserBeta = 7.0;
// The long interpolator: a shape of 5 puts its sidelobes near -55 dB and,
// over 1024 taps, keeps it within 0.025 dB up to 0.498 of the rate.
constexpr double kLongKaiserBeta = 5.0;
// The screen's margin, -2 dB (the header derives it).
constexpr float kScreenMargin = 0.794f;
// The tight test (the header derives the weights): an interval the screen
// passes goes to the long interpolator only if its refined 4x value plus the
// bound on its error could exceed the largest value so far by kShortfall.
constexpr float kSteepWeight = 1.33f; // times the steep high-passed neighbourhood
constexpr float kLowError = 5e-5f;    // times the largest value so far
constexpr float kShortfall = 5e-4f;   // 0.0043 dB

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Asked once; the answer cannot change while the program runs.
bool processorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

} // namespace

// Phase kFine - p is phase p reversed, so phases p and kFine - p share the
// sums and differences of the pairs of samples that mirrored taps meet:
// even[p] and odd[p] are phase p's even and odd parts over the pairs (odd[8]
// is zero, phase 8 being symmetric).
struct TruePeakMeter::FineTaps {
    alignas(32) float even[kFine / 2 + 1][kLongHalf];
    alignas(32) float odd[kFine / 2 + 1][kLongHalf];
};

// Computed once and shared: the table takes longer to make than a short file
// takes to measure.
const TruePeakMeter::FineTaps& TruePeakMeter::longInterpolator() {
    static const FineTaps table = [] {
        FineTaps made{};
        for (int p = 1; p <= kFine / 2; ++p) {
            // Tap k is the sample k - (kLongHalf - 1) away from the window's
            // centre sample; phase p lies p / kFine of a sample after it.
            std::vector<double> taps(kLongTaps);
            double sum = 0.0;
            for (int k = 0; k < kLongTaps; ++k) {
                const double t = static_cast<double>(p) / kFine - (k - (kLongHalf - 1));
                const double sinc = std::sin(kPi * t) / (kPi * t);
                const double u = t / kLongHalf;
                const double window =
                    besselI0(kLongKaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / besselI0(kLongKaiserBeta);
                taps[k] = sinc * window;
                sum += taps[k];
            }
            for (int k = 0; k < kLongHalf; ++k) {
                const double tap = taps[k] / sum;
                const double mirror = taps[kLongTaps - 1 - k] / sum;
                made.even[p][k] = static_cast<float>(0.5 * (tap + mirror));
                made.odd[p][k] = static_cast<float>(0.5 * (tap - mirror));
            }
        }
        return made;
    }();
    return table;
}

TruePeakMeter::TruePeakMeter(int channelCount, float clip, bool screen)
    : channels(std::clamp(channelCount, 1, 2)), clipLevel(clip), screened(screen), avx2(processorHasAvx2()),
      fineTaps(&longInterpolator()) {
    samples[0].assign(kLongTaps - 1, 0.0f);
    samples[1].assign(kLongTaps - 1, 0.0f);
    // Phase p lies p / 4 of a sample after the window's centre sample
    // (tap kHalf - 1); tap k is the sample k - (kHalf - 1) away from it.
    double taps[kFactor][kTaps] = {};
    for (int p = 1; p < kFactor; ++p) {
        double sum = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            const double t = static_cast<double>(p) / kFactor - (k - (kHalf - 1)); // in samples
            const double sinc = std::sin(kPi * t) / (kPi * t);
            const double u = t / kHalf;
            const double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / besselI0(kKaiserBeta);
            taps[p][k] = sinc * window;
            sum += taps[p][k];
        }
        // Unity gain at DC for every phase.
        for (int k = 0; k < kTaps; ++k) {
            taps[p][k] /= sum;
        }
    }
    // Phase 3 is phase 1 reversed and phase 2 is symmetric, so each pair of
    // taps k and 47 - k needs the sum and the difference of its two samples
    // and three products: phase 1's even and odd parts and phase 2's tap.
    for (int k = 0; k < kHalf; ++k) {
        const double mirror = taps[1][kTaps - 1 - k];
        pairs[k][0] = static_cast<float>(0.5 * (taps[1][k] + mirror));
        pairs[k][1] = static_cast<float>(0.5 * (taps[1][k] - mirror));
        pairs[k][2] = static_cast<float>(taps[2][k]);
        for (int part = 0; part < 3; ++part) {
            pairLanes[k][part] = Lanes{} + pairs[k][part];
        }
    }
}

void TruePeakMeter::interpolate(const float* window, float values[kFactor + 1]) const {
    float even = 0.0f;
    float odd = 0.0f;
    float middle = 0.0f;
    for (int k = 0; k < kHalf; ++k) {
        const float sum = window[k] + window[kTaps - 1 - k];
        const float difference = window[k] - window[kTaps - 1 - k];
        even += pairs[k][0] * sum;
        odd += pairs[k][1] * difference;
        middle += pairs[k][2] * sum;
    }
    values[0] = window[kHalf - 1];
    values[1] = even + odd;
    values[2] = middle;
    values[3] = even - odd;
    values[4] = window[kHalf];
}

float TruePeakMeter::refined(const float* values) {
    float largest = std::max(std::fabs(values[0]), std::fabs(values[kFactor]));
    for (int p = 1; p < kFactor; ++p) {
        largest = std::max(largest, refine(p, values));
    }
    return largest;
}

float TruePeakMeter::refine(int phase, const float* values) {
    const float middle = values[phase];
    const float sign = middle < 0.0f ? -1.0f : 1.0f;
    const float left = sign * values[phase - 1];
    const float centre = sign * middle;
    const float right = sign * values[phase + 1];
    const float curvature = left - 2.0f * centre + right;
    if (curvature >= 0.0f) {
        return centre;
    }
    const float offset = 0.5f * (left - right) / curvature; // in grid steps from the centre point
    if (offset < -1.0f || offset > 1.0f) {
        return centre;
    }
    return centre - 0.125f * (right - left) * (right - left) / curvature;
}

// The same operations in the same order in either encoding, so both give the
// same figures (contraction into fused multiply-adds is off, and the AVX2
// encoding may not use FMA instructions).
__attribute__((always_inline)) inline float TruePeakMeter::fineBody(const float* window, float largest) const {
    alignas(32) float sums[kLongHalf];
    alignas(32) float differences[kLongHalf];
    for (int k = 0; k < kLongHalf; ++k) {
        sums[k] = window[k] + window[kLongTaps - 1 - k];
        differences[k] = window[k] - window[kLongTaps - 1 - k];
    }
    const auto total = [](const Lanes& a, const Lanes& b) {
        const Lanes both = a + b;
        return ((both[0] + both[4]) + (both[1] + both[5])) + ((both[2] + both[6]) + (both[3] + both[7]));
    };
    float values[kFine + 1];
    values[0] = window[kLongHalf - 1];
    values[kFine] = window[kLongHalf];
    for (int p = 1; p <= kFine / 2; ++p) {
        // Two sums of each part, so that the additions overlap.
        Lanes even[2] = {};
        Lanes odd[2] = {};
        for (int k = 0; k < kLongHalf; k += 2 * kLanes) {
#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half) {
                Lanes sum;
                Lanes difference;
                Lanes evenTap;
                Lanes oddTap;
                std::memcpy(&sum, sums + k + half * kLanes, sizeof sum);
                std::memcpy(&difference, differences + k + half * kLanes, sizeof difference);
                std::memcpy(&evenTap, fineTaps->even[p] + k + half * kLanes, sizeof evenTap);
                std::memcpy(&oddTap, fineTaps->odd[p] + k + half * kLanes, sizeof oddTap);
                even[half] += evenTap * sum;
                odd[half] += oddTap * difference;
            }
        }
        const float evenPart = total(even[0], even[1]);
        const float oddPart = total(odd[0], odd[1]);
        values[p] = evenPart + oddPart;
        values[kFine - p] = evenPart - oddPart;
    }
    for (int p = 1; p < kFine; ++p) {
        largest = std::max(largest, refine(p, values));
    }
    return largest;
}

template <bool kAvx2>
__attribute__((always_inline)) inline void TruePeakMeter::scanBody(const float* data, std::int64_t count,
                                                                   float& largest) const {
    // data: the long windows; the 4x window of the same interval starts
    // kOffset samples later.
    constexpr int kOffset = kLongHalf - kHalf;
    const float* cheap = data + kOffset;
    // Legend: nearby, a ring of the largest high-passed magnitudes of groups
    // of 8 samples (slots past kNearGroups stay zero); while windows i to
    // i + 7 are screened it holds the groups from data[i + kNearFirst],
    // which cover the kReach samples either side of their intervals.
    constexpr int kNearFirst = kLongHalf - 1 - kReach;
    constexpr int kNearGroups = (2 * kReach + 2 * kLanes - 1) / kLanes + 1;
    constexpr int kRingLanes = (kNearGroups + kLanes - 1) / kLanes;
    alignas(32) float nearby[kRingLanes * kLanes] = {};
    // The same for the steep high-pass (gain sin^4 of pi f).
    alignas(32) float steepNearby[kRingLanes * kLanes] = {};
    // By halves, which the compiler keeps in registers.
    const auto largestLane = [](const Lanes& x) {
        using Half = float __attribute__((vector_size(2 * kLanes)));
        using Quarter = float __attribute__((vector_size(kLanes)));
        Half halves[2];
        std::memcpy(halves, &x, sizeof halves);
        const Half half = halves[0] > halves[1] ? halves[0] : halves[1];
        Quarter quarters[2];
        std::memcpy(quarters, &half, sizeof quarters);
        const Quarter quarter = quarters[0] > quarters[1] ? quarters[0] : quarters[1];
        return std::max(quarter[0], quarter[1]);
    };
    const auto groupMax = [&largestLane](const float* at) {
        Lanes before;
        Lanes x;
        Lanes after;
        std::memcpy(&before, at - 1, sizeof before);
        std::memcpy(&x, at, sizeof x);
        std::memcpy(&after, at + 1, sizeof after);
        const Lanes high = 0.5f * x - 0.25f * (before + after);
        return largestLane(high < 0.0f ? -high : high);
    };
    const auto steepGroupMax = [&largestLane](const float* at) {
        Lanes x[5];
        std::memcpy(x, at - 2, sizeof x[0]);
        std::memcpy(x + 1, at - 1, sizeof x[0]);
        std::memcpy(x + 2, at, sizeof x[0]);
        std::memcpy(x + 3, at + 1, sizeof x[0]);
        std::memcpy(x + 4, at + 2, sizeof x[0]);
        const Lanes high = 0.375f * x[2] - 0.25f * (x[1] + x[3]) + 0.0625f * (x[0] + x[4]);
        return largestLane(high < 0.0f ? -high : high);
    };
    const auto ringMax = [&largestLane](const float* ringData) {
        Lanes ring[kRingLanes];
        std::memcpy(ring, ringData, sizeof ring);
        Lanes most = ring[0];
        for (int r = 1; r < kRingLanes; ++r) {
            most = most > ring[r] ? most : ring[r];
        }
        return largestLane(most);
    };
    int slot = kNearGroups - 1; // where the next group goes
    if (count >= kLanes) {
        for (int j = 0; j + 1 < kNearGroups; ++j) {
            nearby[j] = groupMax(data + kNearFirst + kLanes * j);
            steepNearby[j] = steepGroupMax(data + kNearFirst + kLanes * j);
        }
    }
    std::int64_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        nearby[slot] = groupMax(data + i + kNearFirst + kLanes * (kNearGroups - 1));
        steepNearby[slot] = steepGroupMax(data + i + kNearFirst + kLanes * (kNearGroups - 1));
        slot = slot + 1 == kNearGroups ? 0 : slot + 1;
        const float near = ringMax(nearby);
        // Legend: even and odd, phase 1's even and odd parts summed over the
        // tap pairs (phase 1 is their sum, phase 3 their difference);
        // middle, phase 2; one lane per window.
        Lanes even = {};
        Lanes odd = {};
        Lanes middle = {};
#pragma GCC unroll 8
        for (int k = 0; k < kHalf; ++k) {
            Lanes early;
            Lanes late;
            std::memcpy(&early, cheap + i + k, sizeof early);
            std::memcpy(&late, cheap + i + kTaps - 1 - k, sizeof late);
            const Lanes sum = early + late;
            even += pairLanes[k][0] * sum;
            odd += pairLanes[k][1] * (early - late);
            middle += pairLanes[k][2] * sum;
        }
        Lanes before;
        Lanes after;
        std::memcpy(&before, cheap + i + kHalf - 1, sizeof before);
        std::memcpy(&after, cheap + i + kHalf, sizeof after);
        const Lanes out[kFactor + 1] = {before, even + odd, middle, even - odd, after};
        const float threshold = screened ? largest * kScreenMargin : -1.0f;
        if (near > threshold) {
            for (int lane = 0; lane < kLanes; ++lane) {
                largest = kAvx2 ? fineAvx2(data + i + lane, largest) : fineDefault(data + i + lane, largest);
            }
            continue;
        }
        const Lanes high = Lanes{} + threshold;
        auto over = (out[0] > high) | (out[0] < -high);
        for (int p = 1; p <= kFactor; ++p) {
            over |= (out[p] > high) | (out[p] < -high);
        }
        std::uint32_t lanes[kLanes];
        std::memcpy(lanes, &over, sizeof lanes);
        std::uint32_t any = 0;
        for (std::uint32_t lane : lanes) {
            any |= lane;
        }
        if (any == 0) {
            continue;
        }
        // Rare once the running peak is established: the long interpolator
        // over the intervals that could raise it.
        const float error = kSteepWeight * ringMax(steepNearby);
        const float bar = (1.0f + kShortfall - kLowError) * largest;
        alignas(32) float points[kFactor + 1][kLanes];
        std::memcpy(points, out, sizeof points);
        for (int lane = 0; lane < kLanes; ++lane) {
            if (lanes[lane] == 0) {
                continue;
            }
            if (screened) {
                float values[kFactor + 1];
                for (int p = 0; p <= kFactor; ++p) {
                    values[p] = points[p][lane];
                }
                if (refined(values) + error < bar) {
                    continue;
                }
            }
            largest = kAvx2 ? fineAvx2(data + i + lane, largest) : fineDefault(data + i + lane, largest);
        }
    }
    for (; i < count; ++i) {
        float values[kFactor + 1];
        interpolate(cheap + i, values);
        const float threshold = screened ? largest * kScreenMargin : -1.0f;
        bool over = false;
        for (float value : values) {
            over = over || std::fabs(value) > threshold;
        }
        float steep = 0.0f;
        for (int k = kLongHalf - 1 - kReach; k <= kLongHalf + kReach; ++k) {
            const float high = 0.5f * data[i + k] - 0.25f * (data[i + k - 1] + data[i + k + 1]);
            over = over || std::fabs(high) > threshold;
            const float steepHigh = 0.375f * data[i + k] - 0.25f * (data[i + k - 1] + data[i + k + 1]) +
                                    0.0625f * (data[i + k - 2] + data[i + k + 2]);
            steep = std::max(steep, std::fabs(steepHigh));
        }
        const float error = kSteepWeight * steep;
        if (over && screened && refined(values) + error < (1.0f + kShortfall - kLowError) * largest) {
            over = false;
        }
        if (over) {
            largest = kAvx2 ? fineAvx2(data + i, largest) : fineDefault(data + i, largest);
        }
    }
}

// Chosen at run time rather than through an indirect function that the
// loader resolves: that resolver would run before a sanitizer's run-time is
// ready.
__attribute__((target("avx2"))) float TruePeakMeter::fineAvx2(const float* window, float largest) const {
    return fineBody(window, largest);
}

float TruePeakMeter::fineDefault(const float* window, float largest) const { return fineBody(window, largest); }

__attribute__((target("avx2"))) void TruePeakMeter::scanAvx2(const float* data, std::int64_t count,
                                                             float& largest) const {
    scanBody<true>(data, count, largest);
}

void TruePeakMeter::scanDefault(const float* data, std::int64_t count, float& largest) const {
    scanBody<false>(data, count, largest);
}

void TruePeakMeter::scan(const float* data, std::int64_t count, float& largest) const {
    if (avx2) {
        scanAvx2(data, count, largest);
    } else {
        scanDefault(data, count, largest);
    }
}

void TruePeakMeter::runChannel(int channel, const float* interleaved, std::int64_t frames) {
    // buffer[0 .. 510]: the previous samples; buffer[511 ..]: this block.
    // The window starting at buffer[i] interpolates between buffer[i + 255]
    // and buffer[i + 256], so each block completes the points up to its
    // 256th-last sample and the rest waits for the next block (or peak()).
    std::vector<float>& buffer = samples[channel];
    constexpr int kHistory = kLongTaps - 1;
    // Grown only, never shrunk: resizing would zero the block's part first.
    const std::size_t used = static_cast<std::size_t>(kHistory + frames);
    if (buffer.size() < used) {
        buffer.resize(used);
    }
    float sampleMax = largestSample[channel];
    std::int64_t overs = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const float x = interleaved[i * channels + channel];
        buffer[kHistory + i] = x;
        const float magnitude = std::fabs(x);
        sampleMax = std::max(sampleMax, magnitude);
        overs += magnitude >= clipLevel ? 1 : 0;
    }
    largestSample[channel] = sampleMax;
    clipped += overs;

    float largest = std::max(largestPeak[channel], sampleMax);
    scan(buffer.data(), frames, largest);
    largestPeak[channel] = largest;
    std::copy(buffer.begin() + frames, buffer.begin() + frames + kHistory, buffer.begin());
}

void TruePeakMeter::add(const float* interleaved, std::int64_t frames) {
    if (frames <= 0) {
        return;
    }
    for (int c = 0; c < channels; ++c) {
        runChannel(c, interleaved, frames);
    }
}

double TruePeakMeter::peak() const {
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c) {
        // The points after the last sample's predecessors, with silence
        // after the end.
        std::vector<float> tail(kLongTaps - 1 + kLongTaps, 0.0f);
        std::copy_n(samples[c].begin(), kLongTaps - 1, tail.begin());
        float largest = std::max(largestPeak[c], largestSample[c]);
        scan(tail.data(), kLongHalf, largest);
        peak = std::max(peak, largest);
    }
    return peak;
}

double TruePeakMeter::samplePeak() const { return std::max(largestSample[0], largestSample[1]); }

double TruePeakMeter::samplePeak(int channel) const { return largestSample[std::clamp(channel, 0, 1)]; }
