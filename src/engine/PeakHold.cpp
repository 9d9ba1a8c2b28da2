#include "engine/PeakHold.h"

PeakHold::PeakHold() noexcept
    : holdCount(0), envelope(0.0), historyLength(kHistoryLength), writeIndex(0), readIndex(0), history(),
      sampleRate(44100.0),
      // 0.5^(1 / (44100 * 0.0005)): halves in 0.5 ms.
      releaseFactor(std::pow(0.5, 0.045351473922902494)) {}

void PeakHold::setSampleRate(float sr) noexcept {
    sampleRate = sr;
    releaseFactor = std::pow(0.5, 1.0 / (static_cast<double>(sr) * 0.0005));
}

void PeakHold::clear() noexcept {
    envelope = 0.0;
    holdCount = 0;
    writeIndex = 0;
    readIndex = 0;
    for (double& h : history) {
        h = 0.0;
    }
}
