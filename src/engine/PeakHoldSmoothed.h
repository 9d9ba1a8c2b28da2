// The slow level detector: rises towards new peaks with the attack time the
// mode selects (1 % of a step left after attackTimeMs), holds for 39 samples,
// then releases by releaseFactor per sample (halving every 0.5 s) but never
// below the magnitude that arrived 38 samples before the current one.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

class PeakHoldSmoothed {
  public:
    static constexpr std::int32_t kHistoryLength = 39;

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
        holdCount = 0;
        envelope = 0.0;
    }

    // Audio thread: one detector sample in, the new envelope out.
    double followerStep(double x) noexcept {
        const double a = std::fabs(x);
        if (a >= envelope) {
            holdCount = 0;
            envelope = a + (envelope - a) * attackCoeff.load(std::memory_order_relaxed);
            return envelope;
        }
        if (holdCount < kHistoryLength) {
            if (holdCount == 0) {
                writeIndex = 0;
            }
            history[writeIndex] = a;
            ++writeIndex;
            ++holdCount;
            return envelope;
        }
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
    double getAttackCoeff() const noexcept { return attackCoeff.load(std::memory_order_relaxed); }
    double getAttackTimeMs() const noexcept { return attackTimeMs.load(std::memory_order_relaxed); }
    double historyAt(std::int32_t i) const noexcept { return history[i]; }

  private:
    // Moves this state into and out of its segment form.
    friend class FastLimiter;

    void updateAttackCoeff() noexcept;

    double sampleRate; // Hz; read when the attack coefficient is recomputed
    double envelope;   // detector output, linear
    // Written by the mode parameter on any thread, read by the audio thread.
    std::atomic<double> attackCoeff;  // fraction of the gap left after one sample
    double releaseFactor;             // per-sample decay after the hold
    std::atomic<double> attackTimeMs; // written by the mode parameter, any thread
    std::int32_t holdCount;
    std::int32_t historyLength; // always kHistoryLength
    std::int32_t writeIndex;
    std::int32_t readIndex;
    double history[kHistoryLength];
};
