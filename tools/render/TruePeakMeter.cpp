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
// A point of the 4x grid lies at most this far below the peak it belongs to
// (a tone at 0.47 of the rate, sampled halfway between two grid points:
// cos(pi * 0.47 / 4)), so only points above the running peak times this can
// raise it once refined.
constexpr float kGridMargin = 0.93f;

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

} // namespace

TruePeakMeter::TruePeakMeter(int channelCount, float clip) : channels(std::clamp(channelCount, 1, 2)), clipLevel(clip) {
    samples[0].assign(kTaps - 1, 0.0f);
    samples[1].assign(kTaps - 1, 0.0f);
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

float TruePeakMeter::refine(int phase, const float values[kFactor + 1]) {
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

// The same operations in the same order on either path, so both give the
// same figures (contraction into fused multiply-adds is off).
__attribute__((target_clones("avx2", "default"))) void TruePeakMeter::scan(const float* data, std::int64_t count,
                                                                           float& largest) const {
    std::int64_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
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
            std::memcpy(&early, data + i + k, sizeof early);
            std::memcpy(&late, data + i + kTaps - 1 - k, sizeof late);
            const Lanes sum = early + late;
            even += pairLanes[k][0] * sum;
            odd += pairLanes[k][1] * (early - late);
            middle += pairLanes[k][2] * sum;
        }
        const Lanes out[kFactor - 1] = {even + odd, middle, even - odd};
        const float threshold = largest * kGridMargin;
        const Lanes high = Lanes{} + threshold;
        const auto over = (out[0] > high) | (out[0] < -high) | (out[1] > high) | (out[1] < -high) | (out[2] > high) |
                          (out[2] < -high);
        std::uint32_t lanes[kLanes];
        std::memcpy(lanes, &over, sizeof lanes);
        std::uint32_t any = 0;
        for (std::uint32_t lane : lanes) {
            any |= lane;
        }
        if (any == 0) {
            continue;
        }
        // Rare once the running peak is established: refine every grid
        // point of these windows that could raise it.
        for (int lane = 0; lane < kLanes; ++lane) {
            if (lanes[lane] == 0) {
                continue;
            }
            const float* window = data + i + lane;
            const float values[kFactor + 1] = {window[kHalf - 1], out[0][lane], out[1][lane], out[2][lane],
                                               window[kHalf]};
            for (int p = 1; p < kFactor; ++p) {
                if (std::fabs(values[p]) > largest * kGridMargin) {
                    largest = std::max(largest, refine(p, values));
                }
            }
        }
    }
    for (; i < count; ++i) {
        const float* window = data + i;
        float values[kFactor + 1];
        interpolate(window, values);
        for (int p = 1; p < kFactor; ++p) {
            if (std::fabs(values[p]) > largest * kGridMargin) {
                largest = std::max(largest, refine(p, values));
            }
        }
    }
}

void TruePeakMeter::runChannel(int channel, const float* interleaved, std::int64_t frames) {
    // buffer[0 .. 46]: the previous samples; buffer[47 ..]: this block. The
    // window starting at buffer[i] interpolates between buffer[i + 23] and
    // buffer[i + 24], so each block completes the points up to its 24th-last
    // sample and the rest waits for the next block (or peak()).
    std::vector<float>& buffer = samples[channel];
    constexpr int kHistory = kTaps - 1;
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
        std::vector<float> tail(kTaps - 1 + kTaps, 0.0f);
        std::copy_n(samples[c].begin(), kTaps - 1, tail.begin());
        float largest = std::max(largestPeak[c], largestSample[c]);
        scan(tail.data(), kHalf, largest);
        peak = std::max(peak, largest);
    }
    return peak;
}

double TruePeakMeter::samplePeak() const { return std::max(largestSample[0], largestSample[1]); }

double TruePeakMeter::samplePeak(int channel) const { return largestSample[std::clamp(channel, 0, 1)]; }
