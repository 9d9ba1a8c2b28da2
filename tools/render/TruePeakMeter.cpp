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
    for (int p = 1; p < kFactor; ++p) {
        double taps[kTaps];
        double sum = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            const double t = static_cast<double>(p) / kFactor - (k - (kHalf - 1)); // in samples
            const double sinc = std::sin(kPi * t) / (kPi * t);
            const double u = t / kHalf;
            const double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / besselI0(kKaiserBeta);
            taps[k] = sinc * window;
            sum += taps[k];
        }
        // Unity gain at DC for every phase.
        for (int k = 0; k < kTaps; ++k) {
            const float c = static_cast<float>(taps[k] / sum);
            coefficients[k][p - 1] = c;
            broadcast[k][p - 1] = Lanes{} + c;
        }
    }
}

float TruePeakMeter::interpolate(const float* window, int phase) const {
    float out = 0.0f;
    for (int k = 0; k < kTaps; ++k) {
        out += coefficients[k][phase - 1] * window[k];
    }
    return out;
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
        Lanes out[kFactor - 1] = {};
#pragma GCC unroll 8
        for (int k = 0; k < kTaps; ++k) {
            Lanes x;
            std::memcpy(&x, data + i + k, sizeof x);
#pragma GCC unroll 3
            for (int p = 0; p < kFactor - 1; ++p) {
                out[p] += broadcast[k][p] * x;
            }
        }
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
        float values[kFactor + 1] = {window[kHalf - 1], 0.0f, 0.0f, 0.0f, window[kHalf]};
        for (int p = 1; p < kFactor; ++p) {
            values[p] = interpolate(window, p);
        }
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
    buffer.resize(static_cast<std::size_t>(kHistory + frames));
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
    std::copy(buffer.end() - kHistory, buffer.end(), buffer.begin());
    buffer.resize(kHistory);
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
        std::vector<float> tail(samples[c]);
        tail.resize(tail.size() + kTaps, 0.0f);
        float largest = std::max(largestPeak[c], largestSample[c]);
        scan(tail.data(), kHalf, largest);
        peak = std::max(peak, largest);
    }
    return peak;
}

double TruePeakMeter::samplePeak() const { return std::max(largestSample[0], largestSample[1]); }

double TruePeakMeter::samplePeak(int channel) const { return largestSample[std::clamp(channel, 0, 1)]; }
