// What the maximizer effect and its editor agree on, declared once: the
// parameter indices, the extended indices of the display side channel, the
// switch threshold, the two gain mappings (both ways), the latency and the
// size of the spectrum frames. The editor talks to the effect only through EffectBase's
// parameter and display calls with these numbers; it may include this header,
// which itself includes nothing of the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace maximizer {

// The stored programs (the first two factory sets).
constexpr std::int32_t kNumPrograms = 5;

// The host parameters, values 0..1. The editor's control tags are the same numbers.
enum Parameter : std::int32_t { kCeiling = 0, kMakeUp = 1, kSpectrum = 2, kMeters = 3, kMode = 4 };
constexpr std::int32_t kNumParams = 5;

// Indices beyond the parameters: the effect/editor side channel, never a host parameter.
enum Extended : std::int32_t {
    kSampleRateMHz = 5, // getParameter: sample rate x 1e-6, single precision
    kSpectrumLeft = 6,  // getDisplayBuffer: left channel of the newest spectrum frame
    kSpectrumRight = 7, // getDisplayBuffer: right channel of the frame the last index-6 call took
    kSpectrumOff = 8,   // getParameter: analyser-off state
    kMeterLeft = 9,     // getDisplayValue: left peak of the last meter report, linear
    kMeterRight = 10    // getDisplayValue: right peak, likewise
};

// The spectrum, meters and analyser-off values read below this as on, the
// mode as aggressive.
constexpr float kSwitchThreshold = 0.5f;

// 44100 Hz in the units of index 5: what the effect reports until a host sets
// a rate, and the rate the spectrum display's columns are laid out for.
constexpr float kReferenceSampleRateMHz = 0.0441f;

// Samples per spectrum frame; each display buffer holds kSpectrumCapacity
// floats, the frame followed by zeros.
constexpr std::int32_t kSpectrumFrameLength = 2048;
constexpr std::int32_t kSpectrumCapacity = 4096;

// Latency reported to the host, in samples.
constexpr std::int32_t kLatencySamples = 39;

// The true-peak switch, through effVendorSpecific (opcode 50) with these as
// index and value, for our own tools only: hosts never send them, so the
// effect's host-visible interface stays as it is. opt at or above 0.5 turns
// the mode on; the answer is the latency it leaves (0: not understood).
constexpr std::int32_t kVendorMagic = 0x74736664;    // 'tsfd'
constexpr std::int32_t kVendorTruePeak = 0x54725072; // 'TrPr'

// The gains span kGainRangeDb: make-up 0 to +24 dB, ceiling -24 to 0 dB,
// from parameter values 0..1. Computed in the precision of the argument: the
// effect maps doubles, the editor's texts single-precision floats.
constexpr double kGainRangeDb = 24.0;
template <typename Real> constexpr Real makeUpDecibels(Real value) noexcept { return value * Real(kGainRangeDb); }
template <typename Real> constexpr Real ceilingDecibels(Real value) noexcept {
    return value * Real(kGainRangeDb) - Real(kGainRangeDb);
}

// The effect applies a gain within this many dB of 0 dB as unity: a ceiling
// above -0.1 dB as 0 dB, a make-up below +0.1 dB as none (its parameter
// value widened to double, then compared).
constexpr double kUnityZoneDb = 0.1;

// Any thread (pure): the gains in dB that the effect applies for a parameter value.
inline double appliedCeilingDb(float value) noexcept {
    const double db = ceilingDecibels(static_cast<double>(value));
    return db <= -kUnityZoneDb ? db : 0.0;
}
inline double appliedMakeUpDb(float value) noexcept {
    const double db = makeUpDecibels(static_cast<double>(value));
    return db >= kUnityZoneDb ? db : 0.0;
}

// Any thread (pure, no allocation): the parameter value for a ceiling asked
// in dB (-24 to 0, clamped): the one giving the highest ceiling at or below
// it, never a louder one. Inside the unity zone the effect can only give
// 0 dB, so -0.05 dB becomes -0.1 dB. Every place that turns a dB value into
// the effect's parameter (the LV2 ports, the renderer) uses this. NaN stays NaN.
inline float ceilingValueFor(double ceilingDb) noexcept {
    ceilingDb = std::clamp(ceilingDb, -kGainRangeDb, 0.0);
    if (ceilingDb >= 0.0) {
        return 1.0f;
    }
    const double wanted = std::min(ceilingDb, -kUnityZoneDb);
    float value = static_cast<float>((wanted + kGainRangeDb) / kGainRangeDb);
    // The float nearest the exact value may map a hair above the ceiling
    // (or, at the zone's edge, to 0 dB): step down until it does not, then
    // up while the next value still does not. A step or two either way.
    while (value > 0.0f && appliedCeilingDb(value) > ceilingDb) {
        value = std::nextafter(value, 0.0f);
    }
    for (float up = std::nextafter(value, 1.0f); up < 1.0f && appliedCeilingDb(up) <= ceilingDb;
         up = std::nextafter(up, 1.0f)) {
        value = up;
    }
    return value;
}

// Any thread (pure): the parameter value for a make-up asked in dB (0 to
// +24, clamped): the one whose make-up is nearest (below half the unity zone
// none, up to the zone's edge the edge). NaN stays NaN.
inline float makeUpValueFor(double makeUpDb) noexcept {
    makeUpDb = std::clamp(makeUpDb, 0.0, kGainRangeDb);
    if (makeUpDb < kUnityZoneDb) {
        if (makeUpDb < kUnityZoneDb / 2.0) {
            return 0.0f;
        }
        makeUpDb = kUnityZoneDb;
    }
    const float value = static_cast<float>(makeUpDb / kGainRangeDb);
    // Of the floats around the exact value, the one whose gain is nearest
    // (and, at the zone's edge, one that still reaches it).
    float best = value;
    for (float candidate : {std::nextafter(value, 0.0f), value, std::nextafter(value, 1.0f)}) {
        if (std::fabs(appliedMakeUpDb(candidate) - makeUpDb) < std::fabs(appliedMakeUpDb(best) - makeUpDb)) {
            best = candidate;
        }
    }
    return std::min(best, 1.0f);
}

// Any thread (pure): the parameter in the units plug-in formats with typed
// parameters show (LV2 ports, CLAP parameters): the gains in dB (-24..0 and
// 0..+24), the spectrum and meters switches as 1 = on, the mode as 0
// "aggressive", 1 "smooth". unitValue gives the units of an effect value
// 0..1, effectValue the effect value of a value in units (for the gains
// ceilingValueFor and makeUpValueFor), taking the range ends beyond them;
// NaN stays NaN (the effect ignores it).
inline float effectValue(std::int32_t parameter, float units) {
    if (std::isnan(units)) {
        return units;
    }
    switch (parameter) {
    case kCeiling:
        return ceilingValueFor(units);
    case kMakeUp:
        return makeUpValueFor(units);
    case kSpectrum:
    case kMeters:
        return units >= 0.5f ? 0.0f : 1.0f; // the effect reads below its threshold as "on"
    default:
        return units >= 0.5f ? 1.0f : 0.0f; // below the threshold is "aggressive"
    }
}

inline float unitValue(std::int32_t parameter, float value) {
    switch (parameter) {
    case kCeiling:
        return ceilingDecibels(value);
    case kMakeUp:
        return makeUpDecibels(value);
    case kSpectrum:
    case kMeters:
        return value < kSwitchThreshold ? 1.0f : 0.0f;
    default:
        return value < kSwitchThreshold ? 0.0f : 1.0f;
    }
}

} // namespace maximizer
