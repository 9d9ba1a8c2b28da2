/*
 * Fills its tables once at construction, then each analyse copies the effect's frame through the
 * window into the first 2048 of 4096 points, zero-pads the rest, transforms in place and folds
 * each lower bin's magnitude into its held level. transform reads the constructor's bit-reversal
 * table and twiddles, and relies on analyse leaving im all zero. ready is 0 only while analyse
 * runs.
 */
#include "editor/SpectrumAnalyser.h"

#include <cmath>

#include "host/EffectBase.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// Magnitudes at or below this (-100 dB) count as silence.
constexpr double silenceMagnitude = 0.00001;
// Largest rise of a level, in dB per analysis, towards silence.
constexpr double fallPerAnalysisDb = 3.0;

} // namespace

SpectrumAnalyser::SpectrumAnalyser(EffectBase* owner)
    : effect(owner), fftSize(transformLength), binCount(frameLength), ready(1), levels(new double[transformLength]),
      re(new double[transformLength]()), im(new double[transformLength]()), window(new double[transformLength]()),
      bitReversed(new std::int32_t[transformLength]), scratch(new double[transformLength]),
      twiddleCos(new double[transformLength / 2]), twiddleSin(new double[transformLength / 2]) {
    for (std::int32_t i = 0; i < fftSize; ++i) {
        levels[i] = silentLevel;
        std::int32_t reversed = 0;
        // Mirrors each of the 12 bits of i, bit 1 onto 2048, bit 2 onto 1024 and so on, so i = 1
        // gives 2048 and i = 3 gives 3072.
        for (std::int32_t bit = 1, mirror = fftSize / 2; bit < fftSize; bit <<= 1, mirror >>= 1) {
            if ((i & bit) != 0) {
                reversed |= mirror;
            }
        }
        bitReversed[i] = reversed;
    }
    for (std::int32_t k = 0; k < fftSize / 2; ++k) {
        const double angle = k * (2.0 * pi) / fftSize;
        twiddleCos[k] = std::cos(angle);
        twiddleSin[k] = std::sin(angle);
    }
    buildWindow(frameLength);
}

void SpectrumAnalyser::buildWindow(std::int32_t n) {
    // An n below 2 would divide by zero in n - 1, and one above 4096 would overrun the window;
    // either leaves the window as it was.
    if (n < 2 || n > fftSize) {
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        window[i] = 0.42 - 0.5 * std::cos(2.0 * pi * i / (n - 1)) + 0.08 * std::cos(4.0 * pi * i / (n - 1));
    }
}

const double* SpectrumAnalyser::analyse(std::int32_t bufferIndex) {
    ready = 0;
    if (effect->getParameter(maximizer::kSpectrumOff) < maximizer::kSwitchThreshold) {
        // A missing buffer is analysed as silence.
        const float* samples = static_cast<const float*>(effect->getDisplayBuffer(bufferIndex));
        for (std::int32_t i = 0; i < binCount; ++i) {
            // Only the first binCount samples are read, so a buffer must hold a whole frame.
            re[i] = samples != nullptr ? samples[i] * window[i] : 0.0;
            im[i] = 0.0;
        }
        for (std::int32_t i = binCount; i < fftSize; ++i) {
            re[i] = 0.0;
            im[i] = 0.0;
        }
        transform();
        for (std::int32_t b = 0; b < binCount; ++b) {
            // The magnitude is divided by 2048, the frame length, and levels are positive dB below
            // full scale, so a louder bin has a smaller level.
            const double magnitude = std::sqrt(re[b] * re[b] + im[b] * im[b]) / binCount;
            const double level = magnitude <= silenceMagnitude ? silentLevel : -20.0 * std::log10(magnitude);
            // Rise at once, fall by at most 3 dB per analysis.
            const double decayed = levels[b] + fallPerAnalysisDb;
            // Example: a held 40 and a new 70 give decayed 43, so the level becomes 43; a held 98
            // and new silence 100 give decayed 101, and 100 is taken, so no level exceeds 100.
            if (level <= decayed) {
                levels[b] = level;
            } else if (decayed < silentLevel) {
                levels[b] = decayed;
            }
        }
    }
    ready = 1;
    // Bins 2048 and above keep the silent level set at construction.
    return levels.get();
}

// In-place radix-2 decimation in time with the forward sign; im is all zero on
// entry, so only re needs the bit-reversed reordering.
void SpectrumAnalyser::transform() {
    for (std::int32_t i = 0; i < fftSize; ++i) {
        // Copying through scratch applies the permutation without tracking which pairs were
        // already swapped.
        scratch[i] = re[bitReversed[i]];
    }
    for (std::int32_t i = 0; i < fftSize; ++i) {
        re[i] = scratch[i];
    }
    for (std::int32_t span = 1; span < fftSize; span <<= 1) {
        // Span 1 uses only entry 0 of the twiddles at stride 2048; span 2048 uses every entry at
        // stride 1.
        const std::int32_t twiddleStride = fftSize / (2 * span);
        for (std::int32_t k = 0; k < span; ++k) {
            const double wRe = twiddleCos[k * twiddleStride];
            const double wIm = -twiddleSin[k * twiddleStride];
            for (std::int32_t i = k; i < fftSize; i += 2 * span) {
                const std::int32_t j = i + span;
                // t is w times x[j]; the pair becomes x[i] + t and x[i] - t, and x[j] is written
                // first so both results use the old x[i].
                const double tRe = wRe * re[j] - wIm * im[j];
                const double tIm = wRe * im[j] + wIm * re[j];
                re[j] = re[i] - tRe;
                im[j] = im[i] - tIm;
                re[i] += tRe;
                im[i] += tIm;
            }
        }
    }
}
