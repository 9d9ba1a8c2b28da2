#include "GainMapping.h"

#include <algorithm>
#include <cmath>

namespace {

// Gains within this many dB of 0 dB are applied as unity by the effect.
constexpr double kUnityThresholdDb = 0.1;
constexpr double kRangeDb = 24.0;

} // namespace

double GainMapping::ceilingDbOf(float value) {
    const double db = static_cast<double>(value) * kRangeDb - kRangeDb;
    return db <= -kUnityThresholdDb ? db : 0.0;
}

double GainMapping::makeUpDbOf(float value) {
    const double db = static_cast<double>(value) * kRangeDb;
    return db >= kUnityThresholdDb ? db : 0.0;
}

float GainMapping::ceilingValueFor(double ceilingDb) {
    ceilingDb = std::clamp(ceilingDb, -kRangeDb, 0.0);
    if (ceilingDb >= 0.0) {
        return 1.0f;
    }
    // Between the threshold and 0 dB the effect can only give 0 dB, which is
    // louder than asked: the nearest ceiling at or below is the threshold.
    const double wanted = std::min(ceilingDb, -kUnityThresholdDb);
    float value = static_cast<float>((wanted + kRangeDb) / kRangeDb);
    // The float nearest the exact value may map a hair above the ceiling
    // (or, at the threshold, to 0 dB); step down until it does not, then up
    // while the next value still does not.
    while (value > 0.0f && ceilingDbOf(value) > ceilingDb) {
        value = std::nextafter(value, 0.0f);
    }
    for (float up = std::nextafter(value, 1.0f); up < 1.0f && ceilingDbOf(up) <= ceilingDb;
         up = std::nextafter(up, 1.0f)) {
        value = up;
    }
    return value;
}

float GainMapping::makeUpValueFor(double makeUpDb) {
    makeUpDb = std::clamp(makeUpDb, 0.0, kRangeDb);
    if (makeUpDb < kUnityThresholdDb) {
        // The effect gives either none or the threshold: the nearer one.
        if (makeUpDb < kUnityThresholdDb / 2.0) {
            return 0.0f;
        }
        makeUpDb = kUnityThresholdDb;
    }
    float value = static_cast<float>(makeUpDb / kRangeDb);
    // Of the floats around the exact value, the one whose gain is nearest
    // (and, at the threshold, one that still reaches it).
    float best = value;
    for (float candidate : {std::nextafter(value, 0.0f), value, std::nextafter(value, 1.0f)}) {
        const double error = std::fabs(makeUpDbOf(candidate) - makeUpDb);
        if (error < std::fabs(makeUpDbOf(best) - makeUpDb)) {
            best = candidate;
        }
    }
    return std::min(best, 1.0f);
}
