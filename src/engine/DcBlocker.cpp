#include "engine/DcBlocker.h"

DcBlocker::DcBlocker() noexcept : sampleRate(44100.0), mean(0.0), coeff(1.0 / 44100.0) {}

void DcBlocker::setSampleRate(float sr) noexcept {
    sampleRate = sr;
    coeff = 1.0 / static_cast<double>(sr);
}
