// The effect settings the user asked for, resolved against the loaded effect
// once (parameter names to indices, program and index ranges) and then
// applied to every instance.
#pragma once

#include <optional>
#include <string>

#include "RenderOptions.h"

class EffectHost;

class EffectSetup {
  public:
    // Checks the options against an instance of the effect; on failure
    // answers false with a one-line message in error.
    bool resolve(const RenderOptions& options, const EffectHost& probe, std::string& error);
    // Program first, then the named settings, then the raw values.
    void apply(EffectHost& host) const;
    // The same settings with the ceiling and make-up replaced.
    EffectSetup withGains(double ceilingDb, double makeUpDb) const;
    // The gain the effect applies to a signal it does not limit: make-up
    // times ceiling, read from the instance's parameters; 1 for effects
    // without those parameters.
    double referenceGain(const EffectHost& host) const;
    // The ceiling and make-up the instance applies, in dB, with the effect's
    // own mapping; nothing for an effect without the parameter.
    std::optional<double> appliedCeilingDb(const EffectHost& host) const;
    std::optional<double> appliedMakeUpDb(const EffectHost& host) const;
    // Whether the effect is Orvanta3, whose input stage removes DC.
    bool hasDcBlocker(const EffectHost& host) const;
    // Whether --true-peak is met by the effect's true-peak mode (switched on
    // by apply()) rather than by a lowered ceiling alone.
    bool limitsTruePeak() const { return truePeakMode; }

  private:
    RenderOptions wanted;
    int ceilingIndex = -1;
    int makeUpIndex = -1;
    int modeIndex = -1;
    bool truePeakMode = false;
};
