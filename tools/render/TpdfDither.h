// Requantises float samples to fewer bits than the processing carries (8 or
// 16), with triangular (TPDF) dither of one step peak: the sum of two
// independent uniform values of half a step each. It makes the rounding
// error independent of the signal, so that a quiet tone keeps its shape in
// noise instead of turning into a stepped wave with harmonics. The noise
// comes from a fixed seed, so that a file renders to the same bits every time.
#pragma once

#include <cstdint>

class TpdfDither {
  public:
    // bits: 8 or 16; dither false rounds to the nearest step only.
    TpdfDither(int bits, bool dither);

    // frames interleaved frames of channels samples: quantised values,
    // left-aligned in 32 bits (as libsndfile's int interface takes them), and
    // the same values as floats for measuring what is written.
    void apply(const float* in, int* quantised, float* written, std::int64_t samples);

  private:
    std::uint32_t nextRandom();

    double stepsPerUnit; // 2^(bits-1): full scale in steps
    int shift;           // left-alignment of a step into 32 bits
    int lowest;
    int highest;
    bool enabled;
    std::uint32_t random = 0x9E3779B9u;
};
