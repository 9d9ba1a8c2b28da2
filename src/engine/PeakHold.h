// The fast level detector: jumps to every new peak, holds it for 39 samples,
// then releases by releaseFactor per sample (halving every 0.5 ms) but never
// below the magnitude that arrived 38 samples before the current one.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/Branchless.h"

class PeakHold {
public:
    static constexpr std::int32_t kHistoryLength = 39;
    // One more entry takes the stores of peak samples, which keep no history.
    static constexpr std::int32_t kScratchSlot = kHistoryLength;

    // Host's loading thread: set up for 44100 Hz, envelope 0.
    PeakHold() noexcept;
    // Dispatcher thread, never during processing: new release factor only.
    void setSampleRate(float sr) noexcept;
    // Audio thread, or dispatcher thread outside processing.
    void clear() noexcept;

    // Audio thread: one detector sample in, the new envelope out. A magnitude
    // at or above the envelope is a new peak: the envelope jumps to it and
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
        // A peak jumps to a >= envelope; otherwise the envelope holds: the max.
        if (holdCount < kHistoryLength) {
            envelope = _mm_cvtsd_f64(_mm_max_sd(va, envelopeNow));
            history[holdCount + ((kScratchSlot - holdCount) & ~keep)] = a;
            holdCount = (holdCount + 1) & keep;
            writeIndex = 0; // the release starts writing at the front
            return envelope;
        }
        const std::int32_t next = (writeIndex + 1) & -static_cast<std::int32_t>(writeIndex + 1 < historyLength);
        // decayed <= floor ? floor : decayed
        const __m128d released =
            _mm_max_sd(_mm_mul_sd(envelopeNow, _mm_set_sd(releaseFactor)), _mm_load_sd(&history[next]));
        envelope = _mm_cvtsd_f64(branchless::choose(peakMask, va, released));
        history[writeIndex + ((kScratchSlot - writeIndex) & ~keep)] = a;
        writeIndex += (next - writeIndex) & keep;
        holdCount = kHistoryLength & keep;
        return envelope;
    }

    double getEnvelope() const noexcept { return envelope; }
    double getReleaseFactor() const noexcept { return releaseFactor; }
    std::int32_t getHoldCount() const noexcept { return holdCount; }

private:
    std::int32_t holdCount;     // below-envelope samples since the last peak, up to 39
    double envelope;            // detector output, linear
    std::int32_t historyLength; // always kHistoryLength
    std::int32_t writeIndex; // next history position the release writes
    double history[kHistoryLength + 1]; // magnitudes that arrived below the envelope
    double sampleRate;              // Hz; not read by the step
    double releaseFactor;           // per-sample decay after the hold
};
