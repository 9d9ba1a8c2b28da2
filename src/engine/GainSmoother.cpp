#include "engine/GainSmoother.h"

GainSmoother::GainSmoother() noexcept
    : smootherKernel(), weights(), ring(), head(0), sumAll(0.0), sumAged(0.0), smootherLast(1.0), smootherFalling(0),
      unityRun(0) {
    buildKernel();
    reset();
}

void GainSmoother::buildKernel() noexcept {
    const auto f = [](double u) { return (0.2 * u + 0.8) * u; };
    for (std::int32_t i = 0; i < kTaps; ++i) {
        smootherKernel[i] = f((i + 1) * 0.025) - f(i * 0.025);
    }
    // Those weights are 0.020125 + 0.00025 i up to the rounding of F. The
    // running sums use the exact linear coefficients, whose sum over all taps
    // is closer to 1 than the sum of the rounded weights' end points would be.
    weights[0] = Weights{kRisingNewest, kRisingSum, kRisingAged};
    weights[1] = Weights{kFallingNewest, kFallingSum, kFallingAged};
}

void GainSmoother::reset() noexcept {
    smootherLast = 1.0;
    smootherFalling = 0;
    unityRun = 0;
    head = 0;
    refill(1.0);
}

double GainSmoother::historyAt(std::int32_t age) const noexcept { return ring[(head + age) % kHistoryLength]; }
