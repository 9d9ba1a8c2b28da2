// The hold and release both peak followers share, for a magnitude that
// arrives below the envelope: the envelope stays for 39 such samples after the
// last new peak, then falls by the follower's release factor per sample but
// never below the magnitude stored 38 samples before the current one. The
// followers differ only in how they meet a new peak; each restarts the hold
// here when one comes.
#pragma once

#include <cstdint>

#include "engine/MaximizerContract.h"

class HoldRelease {
  public:
    // The hold spans the look-ahead, so a peak is held until it leaves the delay.
    static constexpr std::int32_t kHistoryLength = maximizer::kLatencySamples;

    // Host's loading thread: no hold running, history 0.
    HoldRelease() noexcept : holdCount(0), writeIndex(0), readIndex(0), history() {}

    // Audio thread: a new peak restarts the hold.
    void restart() noexcept { holdCount = 0; }
    // Audio thread, or dispatcher thread outside processing: positions and
    // history back to 0 (the hold count stays).
    void clearHistory() noexcept {
        writeIndex = 0;
        readIndex = 0;
        for (double& h : history) {
            h = 0.0;
        }
    }

    // Audio thread: a magnitude a below the envelope, which stays during the
    // hold and decays after it.
    void step(double a, double& envelope, double releaseFactor) noexcept {
        if (holdCount < kHistoryLength) {
            // Every hold period fills the history from the front.
            if (holdCount == 0) {
                writeIndex = 0;
            }
            history[writeIndex] = a;
            ++writeIndex;
            ++holdCount;
            return;
        }
        // Release: the entry one past the (not yet wrapped) write position was
        // stored 38 samples ago and is the floor of the decay.
        readIndex = writeIndex + 1;
        if (readIndex >= kHistoryLength) {
            readIndex -= kHistoryLength;
        }
        const double floor = history[readIndex];
        const double decayed = envelope * releaseFactor;
        envelope = decayed <= floor ? floor : decayed;
        if (writeIndex >= kHistoryLength) {
            writeIndex = 0;
        }
        history[writeIndex] = a;
        ++writeIndex;
    }

    // Tests, on the thread that owns the follower.
    std::int32_t getHoldCount() const noexcept { return holdCount; }
    double historyAt(std::int32_t i) const noexcept { return history[i]; }

  private:
    // Moves this state into and out of its segment form.
    friend class SegmentPath;

    std::int32_t holdCount; // below-envelope samples since the last peak, up to 39
    std::int32_t writeIndex;
    std::int32_t readIndex;
    double history[kHistoryLength]; // magnitudes that arrived below the envelope
};
