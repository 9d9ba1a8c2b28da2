// The fast level detector: jumps to every new peak, holds it for 39 samples,
// then releases by releaseFactor per sample (halving every 0.5 ms) but never
// below the magnitude that arrived 38 samples before the current one.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/HoldRelease.h"

class PeakHold {
  public:
    // Host's loading thread: set up for 44100 Hz, envelope 0.
    PeakHold() noexcept;
    // Dispatcher thread, never during processing: new release factor only.
    void setSampleRate(float sr) noexcept;
    // Audio thread, or dispatcher thread outside processing.
    void clear() noexcept;

    // Audio thread: one detector sample in, the new envelope out.
    double followerStep(double x) noexcept {
        const double a = std::fabs(x);
        if (a >= envelope) {
            envelope = a;
            hold.restart();
            return envelope;
        }
        hold.step(a, envelope, releaseFactor);
        return envelope;
    }

    // Tests, on the thread that owns the follower: its state.
    double getEnvelope() const noexcept { return envelope; }
    double getReleaseFactor() const noexcept { return releaseFactor; }
    std::int32_t getHoldCount() const noexcept { return hold.getHoldCount(); }

  private:
    // Moves this state into and out of its segment form.
    friend class SegmentPath;

    HoldRelease hold;     // hold count and the history of magnitudes below the envelope
    double envelope;      // detector output, linear
    double releaseFactor; // per-sample decay after the hold
};
