// What the maximizer effect and its editor agree on, declared once: the
// parameter indices, the extended indices of the display side channel, the
// switch threshold, the two gain mappings, the latency and the size of the
// spectrum frames. The editor talks to the effect only through EffectBase's
// parameter and display calls with these numbers; it may include this header,
// which itself includes nothing of the engine.
#pragma once

#include <cmath>
#include <cstdint>

namespace maximizer {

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

// The gains span 24 dB: make-up 0 to +24 dB, ceiling -24 to 0 dB, from
// parameter values 0..1. Computed in the precision of the argument: the
// effect maps doubles, the editor's texts single-precision floats.
template <typename Real> constexpr Real makeUpDecibels(Real value) noexcept { return value * Real(24); }
template <typename Real> constexpr Real ceilingDecibels(Real value) noexcept { return value * Real(24) - Real(24); }

// Any thread (pure): the parameter in the units plug-in formats with typed
// parameters show (LV2 ports, CLAP parameters): the gains in dB (-24..0 and
// 0..+24), the spectrum and meters switches as 1 = on, the mode as 0
// "aggressive", 1 "smooth". unitValue gives the units of an effect value
// 0..1, effectValue the effect value of a value in units, taking the range
// ends beyond them; NaN stays NaN (the effect ignores it).
inline float effectValue(std::int32_t parameter, float units) {
    if (std::isnan(units)) {
        return units;
    }
    switch (parameter) {
    case kCeiling:
        return (std::fmin(std::fmax(units, -24.0f), 0.0f) + 24.0f) / 24.0f;
    case kMakeUp:
        return std::fmin(std::fmax(units, 0.0f), 24.0f) / 24.0f;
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
