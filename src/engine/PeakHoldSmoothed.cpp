#include "engine/PeakHoldSmoothed.h"

PeakHoldSmoothed::PeakHoldSmoothed() noexcept
    : sampleRate(44100.0), envelope(0.0), attackCoeff(0.0),
      // 0.5^(1 / (44100 * 0.5)): halves in 0.5 s.
      releaseFactor(std::pow(0.5, 4.5351473922902495e-05)), attackTimeMs(0.0), holdCount(0),
      historyLength(kHistoryLength), writeIndex(0), readIndex(0), history() {}

void PeakHoldSmoothed::setSampleRate(float sr) noexcept {
    sampleRate = sr;
    releaseFactor = std::pow(0.5, 1.0 / (static_cast<double>(sr) * 0.5));
    writeIndex = 0;
    readIndex = 0;
    for (double& h : history) {
        h = 0.0;
    }
    updateAttackCoeff();
}

void PeakHoldSmoothed::setAttackAmount(float a) noexcept {
    attackTimeMs.store(static_cast<double>(a) * 49.0 + 1.0, std::memory_order_relaxed);
    updateAttackCoeff();
}

void PeakHoldSmoothed::updateAttackCoeff() noexcept {
    // 0.01^(1 / attack samples), written as a power of two: 1 % of a step is
    // left after attackTimeMs of steady input.
    const double attackSamples = attackTimeMs.load(std::memory_order_relaxed) * sampleRate * 0.001;
    attackCoeff.store(std::exp2(std::log2(0.01) / attackSamples), std::memory_order_relaxed);
}
