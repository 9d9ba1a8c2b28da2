#include "engine/GainSmoother.h"

GainSmoother::GainSmoother() noexcept
    : smootherKernel(),
      weights(),
      ring(),
      head(0),
      freshCount(0),
      fillValue(1.0),
      sumAll(0.0),
      sumAged(0.0),
      smootherLast(1.0),
      smootherFalling(0),
      unityRun(0) {
    buildKernel();
    reset();
}

void GainSmoother::buildKernel() noexcept {
    const auto f = [](double u) { return (0.2 * u + 0.8) * u; };
    for (std::int32_t i = 0; i < kTaps; ++i) {
        smootherKernel[i] = f((i + 1) * 0.025) - f(i * 0.025);
    }
    // The weights rise by 0.00025 per tap (0.020125 + 0.00025 i).
    const double slope = 0.00025;
    weights[0] = Weights{smootherKernel[0], smootherKernel[1], slope};
    weights[1] = Weights{smootherKernel[kTaps - 1], smootherKernel[kTaps - 2], -slope};
}

void GainSmoother::reset() noexcept {
    smootherLast = 1.0;
    smootherFalling = 0;
    unityRun = 0;
    head = 0;
    refill(1.0);
}

double GainSmoother::historyAt(std::int32_t age) const noexcept {
    if (age < freshCount) {
        return ring[(head + age) % kHistoryLength];
    }
    return fillValue;
}
