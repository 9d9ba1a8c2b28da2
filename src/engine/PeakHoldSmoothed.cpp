#include "engine/PeakHoldSmoothed.h"

PeakHoldSmoothed::PeakHoldSmoothed() noexcept
    : sampleRate(44100.0), envelope(0.0), attackCoeff(0.0),
      // 0.5^(1 / (44100 * 0.5)): halves in 0.5 s.
      releaseFactor(std::pow(0.5, 4.5351473922902495e-05)), attackTimeMs(0.0), attackInputs(0), hold() {}

void PeakHoldSmoothed::setSampleRate(float sr) noexcept {
    sampleRate.store(sr);
    attackInputs.fetch_add(1);
    releaseFactor = std::pow(0.5, 1.0 / (static_cast<double>(sr) * 0.5));
    hold.clearHistory();
    updateAttackCoeff();
}

void PeakHoldSmoothed::setAttackAmount(float a) noexcept {
    attackTimeMs.store(static_cast<double>(a) * 49.0 + 1.0);
    attackInputs.fetch_add(1);
    updateAttackCoeff();
}

void PeakHoldSmoothed::updateAttackCoeff() noexcept {
    // A mode change and a new rate may recompute at once, each from its own
    // reading of the inputs. Whichever stores last finds the count of changes
    // moved if its reading was overtaken, and recomputes: the coefficient
    // left behind belongs to the last attack time and rate. (Sequentially
    // consistent: the argument needs one order of all these accesses.)
    std::uint32_t seen;
    do {
        seen = attackInputs.load();
        // 0.01^(1 / attack samples), written as a power of two: 1 % of a step
        // is left after attackTimeMs of steady input.
        const double attackSamples = attackTimeMs.load() * sampleRate.load() * 0.001;
        attackCoeff.store(std::exp2(std::log2(0.01) / attackSamples));
    } while (attackInputs.load() != seen);
}
