/*
 * Derives the fast detector's release from the sample rate and resets its envelope, hold count and
 * history.
 */
#include "engine/PeakHold.h"

PeakHold::PeakHold() noexcept
    : hold(), envelope(0.0),
      // 0.5^(1 / (44100 * 0.0005)): halves in 0.5 ms.
      releaseFactor(std::pow(0.5, 0.045351473922902494)) {}

void PeakHold::setSampleRate(float sr) noexcept {
    // At 44100 Hz the exponent is 1 / 22.05.
    releaseFactor = std::pow(0.5, 1.0 / (static_cast<double>(sr) * 0.0005));
}

void PeakHold::clear() noexcept {
    envelope = 0.0;
    hold.restart();
    hold.clearHistory();
}
