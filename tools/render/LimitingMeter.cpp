#include "LimitingMeter.h"

#include <cmath>

namespace {
// Reference levels below -80 dBFS are too close to the effect's rounding to
// tell a gain from; such frames are counted but never as limited.
constexpr double kSmallestJudgedLevel = 1e-4;
// 0.001 dB: gains closer to 1 are rounding, not limiting.
const double kLimitedBelow = std::pow(10.0, -0.001 / 20.0);
} // namespace

double LimitingFigures::largestReductionDb() const {
    return smallestGain > 0.0 ? -20.0 * std::log10(smallestGain) : HUGE_VAL;
}

LimitingMeter::LimitingMeter(int channelCount, double referenceGain, bool modelDcBlocker, double sampleRate)
    : channels(channelCount), gain(referenceGain), dcBlock(modelDcBlocker), rate(sampleRate) {}

void LimitingMeter::addInput(const float* interleaved, std::int64_t frames) {
    if (pendingStart > 0 && pendingStart * 2 >= pending.size()) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingStart));
        pendingStart = 0;
    }
    const std::size_t samples = static_cast<std::size_t>(frames) * channels;
    for (std::size_t i = 0; i < samples; ++i) {
        double x = interleaved[i];
        if (dcBlock) {
            // The effect's input stage: the output is the sample minus the
            // running mean before it is updated with that sample.
            double& m = mean[i % channels];
            const double blocked = x - m;
            m += (x - m) / rate;
            x = blocked;
        }
        pending.push_back(x * gain);
    }
}

void LimitingMeter::addOutput(const float* interleaved, std::int64_t frames) {
    for (std::int64_t f = 0; f < frames; ++f) {
        const double* reference = pending.data() + pendingStart;
        const float* output = interleaved + f * channels;
        int louder = 0;
        for (int c = 1; c < channels; ++c) {
            if (std::fabs(reference[c]) > std::fabs(reference[louder])) {
                louder = c;
            }
        }
        const double level = std::fabs(reference[louder]);
        if (level >= kSmallestJudgedLevel) {
            const double frameGain = std::fabs(output[louder]) / level;
            if (frameGain < kLimitedBelow) {
                ++result.limitedFrames;
                if (frameGain < result.smallestGain) {
                    result.smallestGain = frameGain;
                }
            }
        }
        ++result.frames;
        pendingStart += static_cast<std::size_t>(channels);
    }
}
