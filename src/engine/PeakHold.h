// The fast level detector: jumps to every new peak, holds it for 39 samples,
// then releases by releaseFactor per sample (halving every 0.5 ms) but never
// below the magnitude that arrived 38 samples before the current one.
#pragma once

#include <cmath>
#include <cstdint>

class PeakHold {
  public:
    static constexpr std::int32_t kHistoryLength = 39;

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
            holdCount = 0;
            return envelope;
        }
        if (holdCount < kHistoryLength) {
            // Every hold period fills the history from the front.
            if (holdCount == 0) {
                writeIndex = 0;
            }
            history[writeIndex] = a;
            ++writeIndex;
            ++holdCount;
            return envelope;
        }
        // Release: the entry one past the (not yet wrapped) write position was
        // stored 38 samples ago and is the floor of the decay.
        readIndex = writeIndex + 1;
        if (readIndex >= historyLength) {
            readIndex -= historyLength;
        }
        const double floor = history[readIndex];
        const double decayed = envelope * releaseFactor;
        envelope = decayed <= floor ? floor : decayed;
        if (writeIndex >= historyLength) {
            writeIndex = 0;
        }
        history[writeIndex] = a;
        ++writeIndex;
        return envelope;
    }

    // Tests, on the thread that owns the follower: its state.
    double getEnvelope() const noexcept { return envelope; }
    double getReleaseFactor() const noexcept { return releaseFactor; }
    std::int32_t getHoldCount() const noexcept { return holdCount; }

  private:
    // Moves this state into and out of its segment form.
    friend class FastLimiter;

    std::int32_t holdCount;     // below-envelope samples since the last peak, up to 39
    double envelope;            // detector output, linear
    std::int32_t historyLength; // always kHistoryLength
    std::int32_t writeIndex;
    std::int32_t readIndex;
    double history[kHistoryLength]; // magnitudes that arrived below the envelope
    double sampleRate;              // Hz; not read by the step
    double releaseFactor;           // per-sample decay after the hold
};
