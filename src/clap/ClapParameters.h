// The six parameters as CLAP hosts see them: ids 0 to 4 (the effect's
// indices), values in the units of maximizer::effectValue (dB for the gains,
// 1 = on for the switches, 0/1 for the mode), texts as the VST 2 build shows
// them (the effect's display text and label); id 5 is the true-peak switch
// (0 off, 1 on), which the VST 2 interface has no parameter for. Not
// modulatable: the effect takes a value between samples, not a modulation on
// top of it.
#pragma once

#include <cstdint>

#include "clap/ClapInterface.h"

class MaximizerEffect;

class ClapParameters {
  public:
    static constexpr std::uint32_t kCount = 6;
    // The switches the effect holds as VST 2 parameters, ids 0 to 4.
    static constexpr std::uint32_t kEffectCount = 5;
    static constexpr std::uint32_t kTruePeak = 5;

    // Any thread (pure): a host's double as the effect's single-precision
    // units; values beyond any parameter's range are held to a finite float
    // (a cast of a double beyond float's range is undefined), NaN stays NaN.
    static float units(double value);
    // Any thread (pure): the description of the parameter at `index`; false beyond the six.
    static bool info(std::uint32_t index, clap_param_info* out);
    // Main thread: the text of `value` (units) as a VST 2 host shows it, e.g.
    // "-12.0 dB" or "aggressive"; formatted by the effect itself.
    static bool valueToText(MaximizerEffect& effect, clap_id id, double value, char* out, std::uint32_t capacity);
    // Any thread (pure): the value (units) of a text valueToText writes, or of
    // a plain number; false for an unknown id or a text that says nothing.
    static bool textToValue(clap_id id, const char* text, double* out);
};
