// The slow level detector: rises towards new peaks with the attack time the
// mode selects (1 % of a step left after attackTimeMs), holds for 39 samples,
// then releases by releaseFactor per sample (halving every 0.5 s) but never
// below the magnitude that arrived 38 samples before the current one.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/Branchless.h"

class PeakHoldSmoothed {
public:
    static constexpr std::int32_t kHistoryLength = 39;
    // One more entry takes the stores of peak samples, which keep no history.
    static constexpr std::int32_t kScratchSlot = kHistoryLength;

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

    // Audio thread: one detector sample in, the new envelope out. A magnitude
    // at or above the envelope is a new peak: the envelope moves towards it by the attack and
    // the hold restarts. Below it, the first 39 samples hold the envelope and
    // store their magnitudes in history[0..38]; after that (the release) the
    // envelope decays by releaseFactor, floored by the entry after the write
    // position, stored 38 samples ago, while the writes go round the history.
    // Whether a sample is a peak follows the signal, so that choice is made
    // with masks, not branches; holding or releasing changes rarely.
    double followerStep(double x) noexcept {
        const double a = std::fabs(x);
        const __m128d va = _mm_set_sd(a);
        const __m128d envelopeNow = _mm_set_sd(envelope);
        const __m128d peakMask = _mm_cmpge_sd(va, envelopeNow);
        // All ones below the envelope, zero on a peak.
        const std::int32_t keep = (_mm_movemask_pd(peakMask) & 1) - 1;
        const __m128d rise = _mm_add_sd(
            va, _mm_mul_sd(_mm_sub_sd(envelopeNow, va), _mm_set_sd(attackCoeff.load(std::memory_order_relaxed))));
        if (holdCount < kHistoryLength) {
            envelope = _mm_cvtsd_f64(branchless::choose(peakMask, rise, envelopeNow));
            history[holdCount + ((kScratchSlot - holdCount) & ~keep)] = a;
            holdCount = (holdCount + 1) & keep;
            writeIndex = 0; // the release starts writing at the front
            return envelope;
        }
        const std::int32_t next = (writeIndex + 1) & -static_cast<std::int32_t>(writeIndex + 1 < historyLength);
        // decayed <= floor ? floor : decayed
        const __m128d released =
            _mm_max_sd(_mm_mul_sd(envelopeNow, _mm_set_sd(releaseFactor)), _mm_load_sd(&history[next]));
        envelope = _mm_cvtsd_f64(branchless::choose(peakMask, rise, released));
        history[writeIndex + ((kScratchSlot - writeIndex) & ~keep)] = a;
        writeIndex += (next - writeIndex) & keep;
        holdCount = kHistoryLength & keep;
        return envelope;
    }

    double getEnvelope() const noexcept { return envelope; }
    double getReleaseFactor() const noexcept { return releaseFactor; }
    double getAttackCoeff() const noexcept { return attackCoeff.load(std::memory_order_relaxed); }
    double getAttackTimeMs() const noexcept { return attackTimeMs.load(std::memory_order_relaxed); }
    double historyAt(std::int32_t i) const noexcept { return history[i]; }

private:
    void updateAttackCoeff() noexcept;

    double sampleRate; // Hz; read when the attack coefficient is recomputed
    double envelope;   // detector output, linear
    // Written by the mode parameter on any thread, read by the audio thread.
    std::atomic<double> attackCoeff;  // fraction of the gap left after one sample
    double releaseFactor;             // per-sample decay after the hold
    std::atomic<double> attackTimeMs; // written by the mode parameter, any thread
    std::int32_t holdCount;
    std::int32_t historyLength; // always kHistoryLength
    std::int32_t writeIndex; // next history position the release writes
    double history[kHistoryLength + 1];
};
