// The LV2 plug-in's ports and how a port value becomes the effect's 0..1
// parameter value. Shared by the DSP binary, its UI and the tests; the
// bundle's orvanta3.ttl declares the same indices (the bundle test checks
// each). The URIs (ORVANTA_LV2_URI, ORVANTA_LV2_UI_URI) come from the build,
// which writes them into the bundle's files as well.
#pragma once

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
    latency = 9,    // output: 39 samples, more in the true-peak mode
    meterLeft = 10, // output: peak of the last meter period, linear
    meterRight = 11,
    truePeak = 12,  // toggle, default off: the engine's true-peak mode (no VST 2 parameter)
    reduction = 13, // output: the largest gain reduction of the block, dB (0..60)
    count = 14,
};

inline constexpr std::uint32_t firstParameterPort = ceilingDb;
inline constexpr std::int32_t parameterCount = maximizer::kNumParams;
// The reduction port's top: a gain of 0 (only absurd inputs get near it) shows as this.
inline constexpr float reductionCeilingDb = 60.0f;

// Any thread (pure): the effect's value (0..1) for the value of parameter
// port firstParameterPort + parameter, and back (maximizer::effectValue).
inline float effectValue(std::int32_t parameter, float value) { return maximizer::effectValue(parameter, value); }
inline float portValue(std::int32_t parameter, float v) { return maximizer::unitValue(parameter, v); }

} // namespace lv2port
