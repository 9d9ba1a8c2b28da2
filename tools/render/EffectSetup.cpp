/*
 * Maps render options onto the effect's parameters. resolve runs once against a probe instance: it
 * stores the options, finds the parameter indices by name, and refuses, with a one-line error, any
 * option the effect cannot carry out. apply then sets the stored values on each instance that will
 * process, so resolve must come first. withGains derives setups for other gain pairs, and the
 * read-back helpers turn the values an instance holds into decibels.
 */
#include "EffectSetup.h"

#include <cmath>

#include "EffectHost.h"
#include "engine/MaximizerContract.h"

namespace {

// Parameter names and mappings of the Orvanta3 effect: "Out Ceiling"
// dB = v * 24 - 24, "Make Up" dB = v * 24, "Mode" below 0.5 aggressive.
const char* const kCeilingName = "Out Ceiling";
const char* const kMakeUpName = "Make Up";
const char* const kModeName = "Mode";
constexpr float kAggressiveValue = 0.0f;
constexpr float kSmoothValue = 1.0f;
constexpr std::int32_t kOrvantaId = fourCharCode('W', 'n', '4', 'r');

std::string missing(const char* option, const char* name) {
    return std::string("the plug-in has no \"") + name + "\" parameter for " + option;
}

} // namespace

bool EffectSetup::resolve(const RenderOptions& options, const EffectHost& probe, std::string& error) {
    wanted = options;
    // An index stays -1 when its name is absent; the read-back helpers rely on that to answer no
    // value.
    ceilingIndex = probe.findParameter(kCeilingName);
    makeUpIndex = probe.findParameter(kMakeUpName);
    modeIndex = probe.findParameter(kModeName);
    if (options.ceilingDb && ceilingIndex < 0) {
        error = missing("--ceiling", kCeilingName);
        return false;
    }
    if (options.makeUpDb && makeUpIndex < 0) {
        error = missing("--makeup", kMakeUpName);
        return false;
    }
    // A loudness target needs both the make-up and the ceiling parameters.
    if (options.targetLufs && makeUpIndex < 0) {
        error = missing("--target-lufs", kMakeUpName);
        return false;
    }
    if ((options.targetLufs || options.truePeakDbtp) && ceilingIndex < 0) {
        error = missing(options.truePeakDbtp ? "--true-peak" : "--target-lufs", kCeilingName);
        return false;
    }
    truePeakMode = false;
    // An unset truePeakLimiter means use the mode if the effect has it; true demands the mode;
    // false leaves the mode off.
    if (options.truePeakDbtp && options.truePeakLimiter.value_or(true)) {
        // Asking for the mode off changes nothing on a new instance, and
        // tells whether the effect has it.
        truePeakMode = probe.setTruePeakMode(false) > 0;
        if (!truePeakMode && options.truePeakLimiter) {
            error = "--true-peak-method limiter: the plug-in has no true-peak mode (ceiling lowers its ceiling)";
            return false;
        }
    }
    if (options.smoothMode && modeIndex < 0) {
        error = missing("--mode", kModeName);
        return false;
    }
    // Only the upper bound is checked here. When the effect has no programs at all, the message is
    // replaced.
    if (options.program && *options.program >= probe.programCount()) {
        error = "--program " + std::to_string(*options.program) + ": out of range 0 to " +
                std::to_string(probe.programCount() - 1);
        if (probe.programCount() < 1) {
            error = "--program: the plug-in has no programs";
        }
        return false;
    }
    for (const RawParameter& raw : options.rawParameters) {
        if (raw.index >= probe.parameterCount()) {
            error = "--param " + std::to_string(raw.index) + ": out of range, the plug-in's parameters are 0 to " +
                    std::to_string(probe.parameterCount() - 1);
            return false;
        }
    }
    return true;
}

void EffectSetup::apply(EffectHost& host) const {
    // Order: program first, then the named gains and mode, then raw parameters. A raw value for
    // the same index as a named one is therefore the one that stays.
    if (wanted.program) {
        host.setProgram(*wanted.program);
    }
    if (wanted.ceilingDb) {
        host.setParameter(ceilingIndex, maximizer::ceilingValueFor(*wanted.ceilingDb));
    }
    if (wanted.makeUpDb) {
        host.setParameter(makeUpIndex, maximizer::makeUpValueFor(*wanted.makeUpDb));
    }
    if (wanted.smoothMode) {
        host.setParameter(modeIndex, *wanted.smoothMode ? kSmoothValue : kAggressiveValue);
    }
    for (const RawParameter& raw : wanted.rawParameters) {
        host.setParameter(raw.index, raw.value);
    }
    // The mode is switched on only when resolve found it.
    if (truePeakMode) {
        host.setTruePeakMode(true);
    }
}

EffectSetup EffectSetup::withGains(double ceilingDb, double makeUpDb) const {
    // The copy keeps the indices and the true-peak decision, so it needs no resolve of its own.
    EffectSetup copy(*this);
    copy.wanted.ceilingDb = ceilingDb;
    copy.wanted.makeUpDb = makeUpDb;
    return copy;
}

double EffectSetup::referenceGain(const EffectHost& host) const {
    // Sums the dB values the instance holds, counting an absent parameter as 0 dB, and converts
    // the sum to a linear factor. A ceiling of -1 dB with 6 dB of make-up gives 5 dB, about 1.778.
    const double db = appliedCeilingDb(host).value_or(0.0) + appliedMakeUpDb(host).value_or(0.0);
    return std::pow(10.0, db * 0.05);
}

std::optional<double> EffectSetup::appliedCeilingDb(const EffectHost& host) const {
    if (ceilingIndex < 0) {
        return std::nullopt;
    }
    // Reads the value the instance actually holds, which can differ from the wanted one after a
    // program change or a raw parameter.
    return maximizer::appliedCeilingDb(host.parameter(ceilingIndex));
}

std::optional<double> EffectSetup::appliedMakeUpDb(const EffectHost& host) const {
    if (makeUpIndex < 0) {
        return std::nullopt;
    }
    return maximizer::appliedMakeUpDb(host.parameter(makeUpIndex));
}

// The effect is identified by its unique ID alone.
bool EffectSetup::hasDcBlocker(const EffectHost& host) const { return host.uniqueId() == kOrvantaId; }
