/*
 * Starts with a zero mean and the weight for 44100 Hz until setSampleRate.
 */
#include "engine/DcBlocker.h"

DcBlocker::DcBlocker() noexcept : mean(0.0), coeff(1.0 / 44100.0) {}

void DcBlocker::setSampleRate(float sr) noexcept { coeff = 1.0 / static_cast<double>(sr); }
