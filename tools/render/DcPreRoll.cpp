#include "DcPreRoll.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioInput.h"

namespace {

// Means below this (-100 dBFS) leave no step worth removing, even at +24 dB.
constexpr double kSmallestOffset = 1e-5;
// The blocker is taken as settled once what is left of the offset is below
// this (a 24-bit step is 1.2e-7).
constexpr double kSettledWithin = 1e-8;
constexpr double kMeasuredSeconds = 1.0;

} // namespace

DcPreRoll DcPreRoll::measure(const std::string& path, int rate) {
    DcPreRoll roll;
    AudioInput source;
    if (!source.open(path) || !source.convertTo(rate) || source.channels() < 1 || source.channels() > 2 ||
        source.sampleRate() <= 0) {
        return roll;
    }
    const int channels = source.channels();
    const std::int64_t wanted = static_cast<std::int64_t>(kMeasuredSeconds * source.sampleRate());
    std::vector<float> samples(static_cast<std::size_t>(wanted) * channels);
    std::int64_t frames = 0;
    while (frames < wanted) {
        const std::int64_t got = source.read(samples.data() + frames * channels, wanted - frames);
        if (got <= 0) {
            break;
        }
        frames += got;
    }
    if (frames == 0) {
        return roll;
    }
    double largest = 0.0;
    for (int c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (std::int64_t f = 0; f < frames; ++f) {
            sum += samples[static_cast<std::size_t>(f * channels + c)];
        }
        roll.levels[c] = static_cast<float>(sum / static_cast<double>(frames));
        largest = std::max(largest, std::fabs(static_cast<double>(roll.levels[c])));
    }
    if (largest < kSmallestOffset) {
        return DcPreRoll{};
    }
    // The blocker's mean closes on a constant input by 1/rate of the gap per sample.
    roll.frames = static_cast<std::int64_t>(std::ceil(source.sampleRate() * std::log(largest / kSettledWithin)));
    return roll;
}
