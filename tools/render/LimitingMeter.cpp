#include "LimitingMeter.h"

#include <algorithm>
#include <cmath>

namespace {
// Reference levels below -80 dBFS are too close to the effect's rounding to
// tell a gain from; such frames are counted but never as limited.
constexpr double kSmallestJudgedLevel = 1e-4;
// 0.001 dB: gains closer to 1 are rounding, not limiting.
const double kLimitedBelow = std::pow(10.0, -0.001 / 20.0);
// Frames at the start that are never counted as limited: effects fade in
// after a start (Orvanta3 over its first 11 samples).
constexpr std::int64_t kSettleFrames = 64;
// Orvanta3's input stage treats samples below 1e-5 as silence and, after
// more than 40 silent frames, restarts its DC blocker.
constexpr double kSilence = 1e-5;
constexpr int kSilenceRun = 40;
} // namespace

double LimitingFigures::largestReductionDb() const {
    if (limitedFrames == 0) {
        return 0.0;
    }
    return smallestGain > 0.0 ? -20.0 * std::log10(smallestGain) : HUGE_VAL;
}

LimitingMeter::LimitingMeter(int channelCount, double referenceGain, bool modelDcBlocker, double sampleRate)
    : channels(channelCount), gain(referenceGain), dcBlock(modelDcBlocker), meanStep(1.0 / sampleRate) {}

void LimitingMeter::reserve(std::size_t values) {
    // Compaction: the values not yet compared move to the front.
    if (read > 0) {
        std::copy(pending.begin() + static_cast<std::ptrdiff_t>(read),
                  pending.begin() + static_cast<std::ptrdiff_t>(written), pending.begin());
        written -= read;
        read = 0;
    }
    if (written + values > pending.size()) {
        pending.resize(written + values);
    }
}

void LimitingMeter::addInput(const float* interleaved, std::int64_t frames) { model(interleaved, frames, 1, true); }

void LimitingMeter::preRoll(const float* levels, std::int64_t frames) {
    if (dcBlock) {
        model(levels, frames, 0, false);
    }
}

void LimitingMeter::model(const float* interleaved, std::int64_t frames, std::int64_t frameStride, bool keep) {
    if (keep) {
        reserve(2 * static_cast<std::size_t>(frames) * channels);
    }
    double* ring = pending.data();
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* frame = interleaved + f * frameStride * channels;
        bool silent = false;
        if (dcBlock) {
            silent = true;
            for (int c = 0; c < channels; ++c) {
                silent = silent && std::fabs(frame[c]) < kSilence;
            }
            silentFrames = silent ? silentFrames + 1 : 0;
            if (silentFrames > kSilenceRun) {
                mean[0] = mean[1] = 0.0;
            }
        }
        for (int c = 0; c < channels; ++c) {
            double x = frame[c];
            double uncertainty = 0.0;
            if (dcBlock) {
                // The output is the sample minus the running mean before it
                // is updated with that sample (the mean rests while the input
                // has been silent for long).
                double& m = mean[c];
                const double blocked = x - m;
                if (silentFrames <= kSilenceRun) {
                    m += (x - m) * meanStep;
                }
                x = blocked;
                // The effect's fade-in feeds its mean less than the whole
                // sample; that difference then decays as the mean does.
                double& error = meanError[c];
                error -= error * meanStep;
                if (inputFrames < kSettleFrames) {
                    error += std::fabs(frame[c]) * meanStep;
                }
                // The effect may mute silent input outright: not judged.
                uncertainty = silent ? HUGE_VAL : error;
            }
            if (keep) {
                ring[written++] = x * gain;
                ring[written++] = uncertainty * gain;
            }
        }
        ++inputFrames;
    }
}

void LimitingMeter::addOutput(const float* interleaved, std::int64_t frames) {
    for (std::int64_t f = 0; f < frames; ++f) {
        const double* reference = pending.data() + read;
        const float* output = interleaved + f * channels;
        int louder = 0;
        for (int c = 1; c < channels; ++c) {
            if (std::fabs(reference[2 * c]) > std::fabs(reference[2 * louder])) {
                louder = c;
            }
        }
        const double level = std::fabs(reference[2 * louder]);
        const double uncertainty = reference[2 * louder + 1];
        if (level >= kSmallestJudgedLevel && result.frames >= kSettleFrames) {
            const double outputLevel = std::fabs(output[louder]);
            const double frameGain = outputLevel / level;
            if (frameGain < kLimitedBelow && outputLevel + uncertainty < level * kLimitedBelow) {
                ++result.limitedFrames;
                if (frameGain < result.smallestGain) {
                    result.smallestGain = frameGain;
                }
            }
        }
        ++result.frames;
        read += 2 * static_cast<std::size_t>(channels);
    }
}
