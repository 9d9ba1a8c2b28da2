/*
 * Maps the six CLAP parameters onto the effect through a static table of each id's name, range,
 * default and stepped flag. info copies one row into the host's struct. valueToText turns the
 * host's double into effect units, lets the effect format it and appends the effect's label.
 * textToValue goes the other way: it first matches the words the effect writes for the switches
 * and the mode, then parses a number and clamps it to the table's range.
 */
#include "clap/ClapParameters.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/MaximizerEffect.h"

namespace {

struct Description {
    const char* name;
    double minimum, maximum, fallback;
    bool stepped;
};

// In effect-index order; the defaults are the first factory program's.
const Description kParameters[ClapParameters::kCount] = {
    {"Out Ceiling", -24.0, 0.0, 0.0, false}, {"Make Up", 0.0, 24.0, 0.0, false}, {"Spectrum", 0.0, 1.0, 1.0, true},
    {"Meters", 0.0, 1.0, 1.0, true},         {"Mode", 0.0, 1.0, 0.0, true},      {"True peak", 0.0, 1.0, 0.0, true},
};

// Truncates to capacity - 1 characters and always terminates, so capacity must be at least 1;
// valueToText rejects 0 before it gets here.
void copyName(char* out, std::size_t capacity, const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= capacity) {
        length = capacity - 1;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

const char* skipSpaces(const char* text) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    return text;
}

// A case-sensitive prefix test, so "on", "on " and "one" all match "on", but "On" does not.
bool startsWith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

} // namespace

float ClapParameters::units(double value) {
    // The separate test is needed because fmax(NaN, -1e6) returns -1e6, which would turn NaN into
    // a valid value.
    if (std::isnan(value)) {
        return static_cast<float>(value);
    }
    return static_cast<float>(std::fmin(std::fmax(value, -1e6), 1e6));
}

bool ClapParameters::info(std::uint32_t index, clap_param_info* out) {
    if (index >= kCount || out == nullptr) {
        return false;
    }
    const Description& d = kParameters[index];
    // Zeroes every field not set below, so the host reads zero for the cookie, the module path and
    // any other flags.
    std::memset(out, 0, sizeof *out);
    out->id = index;
    // Every parameter is automatable, and the switches and the mode are also stepped; none is
    // flagged modulatable.
    out->flags = CLAP_PARAM_IS_AUTOMATABLE | (d.stepped ? CLAP_PARAM_IS_STEPPED : 0u);
    copyName(out->name, sizeof out->name, d.name);
    out->min_value = d.minimum;
    out->max_value = d.maximum;
    out->default_value = d.fallback;
    return true;
}

bool ClapParameters::valueToText(MaximizerEffect& effect, clap_id id, double value, char* out, std::uint32_t capacity) {
    // NaN is refused here because units passes it through unchanged.
    if (id >= kCount || out == nullptr || capacity == 0 || std::isnan(value)) {
        return false;
    }
    if (id == kTruePeak) {
        // The words of the effect's other switches (given as one of them,
        // whose effect value runs the other way); no label.
        char display[kParamTextCapacity + 1] = {};
        effect.formatOnOff(maximizer::effectValue(maximizer::kSpectrum, units(value) >= 0.5f ? 1.0f : 0.0f), display);
        copyName(out, capacity, display);
        return true;
    }
    const auto index = static_cast<std::int32_t>(id);
    const float v = maximizer::effectValue(index, units(value));
    char display[kParamTextCapacity + 1] = {};
    char label[kParamTextCapacity + 1] = {};
    switch (index) {
    case maximizer::kCeiling:
        effect.formatCeiling(v, display);
        break;
    case maximizer::kMakeUp:
        effect.formatMakeUp(v, display);
        break;
    case maximizer::kMode:
        effect.formatMode(v, display);
        break;
    default:
        effect.formatOnOff(v, display);
        break;
    }
    effect.getParameterLabel(index, label);
    // The display and the label each hold at most kParamTextCapacity characters, so the text needs
    // at most that twice, plus the space and the terminator: 2 * kParamTextCapacity + 2.
    char text[2 * kParamTextCapacity + 2];
    std::strcpy(text, display);
    if (label[0] != '\0') {
        std::strcat(text, " ");
        std::strcat(text, label);
    }
    // The joined text is cut to the host's capacity, not just to the parameter text size.
    copyName(out, capacity, text);
    return true;
}

bool ClapParameters::textToValue(clap_id id, const char* text, double* out) {
    if (id >= kCount || text == nullptr || out == nullptr) {
        return false;
    }
    text = skipSpaces(text);
    // The words the effect writes for the switches and the mode.
    if (id == maximizer::kSpectrum || id == maximizer::kMeters || id == kTruePeak) {
        if (startsWith(text, "on")) {
            *out = 1.0;
            return true;
        }
        if (startsWith(text, "off")) {
            *out = 0.0;
            return true;
        }
    } else if (id == maximizer::kMode) {
        if (startsWith(text, "aggressive")) {
            *out = 0.0;
            return true;
        }
        if (startsWith(text, "smooth")) {
            *out = 1.0;
            return true;
        }
    }
    // A number, with or without its unit; from_chars reads it whatever the
    // host's locale, and takes no '+'.
    if (*text == '+') {
        // For example, "+3.5 dB" reads as 3.5: from_chars stops at the space, so a trailing unit
        // is ignored.
        ++text;
    }
    double value = 0.0;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    // Texts such as "inf" parse without an error code, but they are refused here.
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return false;
    }
    const Description& d = kParameters[id];
    *out = std::fmin(std::fmax(value, d.minimum), d.maximum);
    return true;
}
