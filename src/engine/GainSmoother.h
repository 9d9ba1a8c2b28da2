// Turns the limiter's stepwise target gain into the applied gain: a 40-tap
// weighted average of the current target and the 39 previous ones. The weights
// rise linearly with the tap index; the newest target gets the largest weight
// while the target falls (or holds) and the smallest while it rises, so the
// gain recovers more slowly than it falls. Each change of direction restarts
// the average from a history filled with the last output.
//
// Because the weights are linear in the tap index, the weighted sum is kept in
// constant time from two running sums over the history:
//   sumAll  = sum of h[k],      sumAged = sum of k * h[k]   (k = 0..38, 0 newest)
//   falling: y = w[39] x + w[38] sumAll - slope sumAged
//   rising:  y = w[0]  x + w[1]  sumAll + slope sumAged
// The result equals the direct 40-term sum up to rounding: within 1e-15 of it
// for gains near 1, an absolute rather than relative bound, so a target more
// than about 1e10 below the others in the window (an input some 200 dB above
// full scale) is smoothed less precisely; the clip after the gain still
// bounds the output. Every sum is written out in a fixed order and the build
// forbids contraction, so all builds compute identical bits. A refill sets
// both sums afresh from the last output; between refills their rounding error
// stays at the level of one unit in the last place of sumAged times the slope.
#pragma once

#include <cstdint>

#include "engine/Branchless.h"
#include "engine/MaximizerContract.h"
#include "engine/Subnormal.h"

class GainSmoother {
  public:
    // The current target and one per sample of the look-ahead: the average
    // taken when a peak leaves the delay covers the targets from its arrival.
    static constexpr std::int32_t kTaps = maximizer::kLatencySamples + 1;
    static constexpr std::int32_t kHistoryLength = kTaps - 1;
    // sumAged of a history of ones: 0 + 1 + ... + 38.
    static constexpr double kAgedOfOnes = static_cast<double>(kHistoryLength * (kHistoryLength - 1) / 2);
    // After this many consecutive unity targets, one per tap, the step
    // answers 1.0 at once.
    static constexpr std::int32_t kUnityRunLimit = kTaps;
    // The running-sum weights (see above): the current target's, sumAll's and
    // sumAged's, for the rising and the falling direction.
    static constexpr double kRisingNewest = 0.020125;  // w[0]
    static constexpr double kRisingSum = 0.020375;     // w[1]
    static constexpr double kRisingAged = 0.00025;     // the slope
    static constexpr double kFallingNewest = 0.029875; // w[39]
    static constexpr double kFallingSum = 0.029625;    // w[38]
    static constexpr double kFallingAged = -0.00025;

    // Host's loading thread: history all 1.0, last output 1.0, weights built.
    GainSmoother() noexcept;
    // Host's loading thread: (re)builds the weights F((i + 1) / 40) - F(i / 40)
    // with F(u) = (0.2 u + 0.8) u; they never change afterwards.
    void buildKernel() noexcept;
    // Audio thread, or dispatcher thread outside processing: back to the
    // initial state (weights kept).
    void reset() noexcept;

    // Audio thread: one target gain in, the smoothed gain out.
    double smoothGain(double x) noexcept {
        if (x >= 1.0) {
            // Saturates instead of counting for ever.
            if (unityRun <= kUnityRunLimit) {
                ++unityRun;
            }
        } else {
            unityRun = 0;
        }
        if (unityRun > kUnityRunLimit) {
            return 1.0;
        }
        // A target equal to the last output counts as falling.
        const std::int32_t falling = x <= smootherLast ? 1 : 0;
        if (falling != smootherFalling) {
            refill(smootherLast);
            smootherFalling = falling;
        }
        const Weights& w = weights[falling];
        double y = (w.newest * x + w.sum * sumAll) + w.aged * sumAged;
        y = flushSubnormalRarely(y);

        // Shift: the entry of age 38 leaves, x enters at age 0.
        head = branchless::choose(head == 0, kHistoryLength - 1, head - 1);
        const double oldest = ring[head];
        ring[head] = x;
        sumAged = (sumAged + sumAll) - static_cast<double>(kHistoryLength) * oldest;
        sumAll = (sumAll - oldest) + x;

        smootherLast = y;
        return y;
    }

    // Dispatcher thread, never during processing (a new sample rate).
    void clearUnityRun() noexcept { unityRun = 0; }

    // Tests and benchmarks: the previous target of the given age (0 newest).
    double historyAt(std::int32_t age) const noexcept;
    double kernelAt(std::int32_t i) const noexcept { return smootherKernel[i]; }
    double last() const noexcept { return smootherLast; }
    bool isFalling() const noexcept { return smootherFalling != 0; }
    std::int32_t getUnityRun() const noexcept { return unityRun; }

  private:
    // Moves this state into and out of its segment form.
    friend class SegmentPath;

    struct Weights {
        double newest; // weight of the current target
        double sum;    // weight of sumAll
        double aged;   // weight of sumAged (plus or minus the slope)
    };

    // Every history entry becomes value; the sums are set exactly.
    void refill(double value) noexcept {
        for (double& h : ring) {
            h = value;
        }
        sumAll = static_cast<double>(kHistoryLength) * value;
        sumAged = kAgedOfOnes * value;
    }

    double smootherKernel[kTaps];
    Weights weights[2]; // [0] rising, [1] falling; derived from the kernel
    // The history as a ring: age k at ring[(head + k) % 39], so a shift
    // moves no entries.
    double ring[kHistoryLength];
    std::int32_t head;
    double sumAll;
    double sumAged;
    double smootherLast;          // previous output
    std::int32_t smootherFalling; // 1 when the last step used the falling weights
    std::int32_t unityRun;        // consecutive targets at or above 1.0, saturating
};
