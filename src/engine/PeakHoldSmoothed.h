// The slow level detector: rises towards new peaks with the attack time the
// mode selects (1 % of a step left after attackTimeMs), holds for 39 samples,
// then releases by releaseFactor per sample (halving every 0.5 s) but never
// below the magnitude that arrived 38 samples before the current one.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/HoldRelease.h"

class PeakHoldSmoothed {
  public:
    // Host's loading thread: set up for 44100 Hz, envelope 0, attack time 0.
    PeakHoldSmoothed() noexcept;
    // Dispatcher thread, never during processing: new release factor, history
    // cleared, attack coefficient recomputed from the stored attack time.
    void setSampleRate(float sr) noexcept;
    // Any thread (the mode parameter): attack time a * 49 + 1 ms. The audio
    // thread picks the new coefficient up at its next sample.
    void setAttackAmount(float a) noexcept;
    // Audio thread, or dispatcher thread outside processing: envelope and hold
    // count only; the history and its positions stay.
    void clear() noexcept {
        hold.restart();
        envelope = 0.0;
    }

    // Audio thread: one detector sample in, the new envelope out.
    double followerStep(double x) noexcept {
        const double a = std::fabs(x);
        if (a >= envelope) {
            hold.restart();
            envelope = a + (envelope - a) * attackCoeff.load(std::memory_order_relaxed);
            return envelope;
        }
        hold.step(a, envelope, releaseFactor);
        return envelope;
    }

    // Tests, on the thread that owns the follower: its state.
    double getEnvelope() const noexcept { return envelope; }
    double getReleaseFactor() const noexcept { return releaseFactor; }
    double getAttackCoeff() const noexcept { return attackCoeff.load(std::memory_order_relaxed); }
    double getAttackTimeMs() const noexcept { return attackTimeMs.load(); }
    double historyAt(std::int32_t i) const noexcept { return hold.historyAt(i); }

  private:
    // Moves this state into and out of its segment form.
    friend class SegmentPath;

    void updateAttackCoeff() noexcept;

    // The attack's inputs: sampleRate (Hz) written by setSampleRate on the
    // dispatcher thread, attackTimeMs by the mode parameter on any thread;
    // both read by either when the coefficient is recomputed. attackInputs
    // counts their changes so that a recomputation can tell it was overtaken.
    std::atomic<double> sampleRate;
    double envelope; // detector output, linear
    // Written by setSampleRate or the mode parameter, read by the audio thread.
    std::atomic<double> attackCoeff; // fraction of the gap left after one sample
    double releaseFactor;            // per-sample decay after the hold
    std::atomic<double> attackTimeMs;
    std::atomic<std::uint32_t> attackInputs;
    HoldRelease hold; // hold count and the history of magnitudes below the envelope
};
