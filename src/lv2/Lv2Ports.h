// The LV2 plug-in's ports and how a port value becomes the effect's 0..1
// parameter value. Shared by the DSP binary, its UI and the tests; the
// bundle's orvanta3.ttl declares the same indices (the bundle test checks
// each). The URIs (ORVANTA_LV2_URI, ORVANTA_LV2_UI_URI) come from the build,
// which writes them into the bundle's files as well.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/MaximizerContract.h"

namespace lv2port {

enum Index : std::uint32_t {
    inLeft = 0,
    inRight = 1,
    outLeft = 2,
    outRight = 3,
    ceilingDb = 4,  // -24..0 dB, parameter 0
    makeUpDb = 5,   // 0..+24 dB, parameter 1
    spectrumOn = 6, // toggle, parameter 2 (on = effect value 0)
    metersOn = 7,   // toggle, parameter 3 (on = effect value 0)
    mode = 8,       // 0 "aggressive", 1 "smooth", parameter 4
    latency = 9,    // output: 39 samples
    meterLeft = 10, // output: peak of the last meter period, linear
    meterRight = 11,
    count = 12,
};

inline constexpr std::uint32_t firstParameterPort = ceilingDb;
inline constexpr std::int32_t parameterCount = maximizer::kNumParams;

// Any thread (pure): the effect's value (0..1) for the value of parameter
// port firstParameterPort + parameter; NaN stays NaN (the effect ignores it).
// The range ends are those the effect's own mapping reaches: v * 24 - 24 dB
// and v * 24 dB.
inline float effectValue(std::int32_t parameter, float portValue) {
    if (std::isnan(portValue)) {
        return portValue;
    }
    switch (parameter) {
    case 0:
        return (std::fmin(std::fmax(portValue, -24.0f), 0.0f) + 24.0f) / 24.0f;
    case 1:
        return std::fmin(std::fmax(portValue, 0.0f), 24.0f) / 24.0f;
    case 2:
    case 3:
        return portValue >= 0.5f ? 0.0f : 1.0f; // the effect reads below its threshold as "on"
    default:
        return portValue >= 0.5f ? 1.0f : 0.0f; // below the threshold is "aggressive"
    }
}

// Any thread (pure): the port value that shows the effect's value v.
inline float portValue(std::int32_t parameter, float v) {
    switch (parameter) {
    case 0:
        return maximizer::ceilingDecibels(v);
    case 1:
        return maximizer::makeUpDecibels(v);
    case 2:
    case 3:
        return v < maximizer::kSwitchThreshold ? 1.0f : 0.0f;
    default:
        return v < maximizer::kSwitchThreshold ? 0.0f : 1.0f;
    }
}

} // namespace lv2port
