// One channel of the spectrum display: windows the effect's newest 2048-sample
// frame, transforms it zero-padded to 4096 points and keeps a smoothed level
// in dB below full scale for each of the 2048 lower bins.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/MaximizerContract.h"

class EffectBase;

class SpectrumAnalyser {
  public:
    static constexpr std::int32_t transformLength = 4096;
    static constexpr std::int32_t frameLength = maximizer::kSpectrumFrameLength;
    // Level of a bin with no signal, and the floor every level decays to.
    static constexpr double silentLevel = 100.0;

    // GUI thread (the view's constructor): all levels silent.
    explicit SpectrumAnalyser(EffectBase* effect);
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // GUI thread: Blackman window over the first n entries.
    void buildWindow(std::int32_t n);
    // GUI thread (inside a draw): analyses display buffer 6 (left) or 7
    // (right) unless the effect reports the analyser off, and returns the
    // 4096 levels (only the first 2048 are produced).
    const double* analyse(std::int32_t bufferIndex);

    // GUI thread: 1 unless analyse is running.
    std::int32_t isReady() const { return ready; }
    // GUI thread.
    const double* getLevels() const { return levels.get(); }
    // GUI thread: the window, for checks.
    const double* getWindow() const { return window.get(); }

  private:
    void transform();

    EffectBase* effect;
    std::int32_t fftSize;
    std::int32_t binCount;
    std::int32_t ready;
    std::unique_ptr<double[]> levels;
    std::unique_ptr<double[]> re;
    std::unique_ptr<double[]> im;
    std::unique_ptr<double[]> window;
    // Set up once so that a draw allocates nothing: the bit-reversal
    // permutation, its scratch array, and cos/sin of k·2π/4096 for k below
    // 2048. For span s the twiddle of k is entry k·2048/s: the angle
    // k·2π/(2s) equals (k·2048/s)·2π/4096 exactly, the factor being a power of two.
    std::unique_ptr<std::int32_t[]> bitReversed;
    std::unique_ptr<double[]> scratch;
    std::unique_ptr<double[]> twiddleCos;
    std::unique_ptr<double[]> twiddleSin;
};
