// The scene both editor captures play, natively on the software backend and
// under wine with the real DLL: two on-bin sines (left full 2 kHz at half
// scale, right 1 kHz at quarter scale) through the effect at 44100 Hz, the
// editor's idle after every block. The oscillators use only exactly rounded
// arithmetic, so every build feeds the same samples.
#pragma once

#include <cstdint>
#include <vector>

#include "host/VstInterface.h"

namespace scene {

constexpr int sampleRateHz = 44100;
constexpr int blockFrames = 512;
constexpr int blockCount = 60; // about 0.7 s: a dozen spectrum frames

// Rotation by 2 pi k / 4096 per sample: bin k of the analyser's transform.
class Oscillator {
  public:
    Oscillator(double cosine, double sine, double amplitude) : c(cosine), s(sine), a(amplitude) {}
    float next() {
        const double x = re * c - im * s;
        im = im * c + re * s;
        re = x;
        return static_cast<float>(a * im);
    }

  private:
    double c, s, a;
    double re = 1.0, im = 0.0;
};

// Sets the effect up, then processes the blocks, calling idle() after each.
template <class Idle> void play(AEffect* effect, Idle idle) {
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRateHz));
    effect->dispatcher(effect, effSetBlockSize, 0, blockFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    Oscillator left(0.9595715130819845, 0.28146493792575794, 0.5);   // bin 186
    Oscillator right(0.9898412784588205, 0.14217680351944803, 0.25); // bin 93
    std::vector<float> inL(blockFrames), inR(blockFrames), outL(blockFrames), outR(blockFrames);
    float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    for (int b = 0; b < blockCount; ++b) {
        for (int i = 0; i < blockFrames; ++i) {
            inL[i] = left.next();
            inR[i] = right.next();
        }
        effect->processReplacing(effect, inputs, outputs, blockFrames);
        idle();
    }
}

// Regions of the window the captures must agree on.
struct Area {
    const char* name;
    int left, top, right, bottom; // right and bottom exclusive
};
inline const Area spectrumArea{"spectrum", 35, 60, 335, 160};
inline const Area meterArea{"meters", 342, 50, 376, 160};
// Switch images and background areas without live text.
inline const Area exactAreas[] = {
    {"spectrum switch", 87, 37, 110, 48}, {"meters switch", 153, 37, 176, 48},
    {"mode switch", 76, 204, 143, 215},   {"credits switch", 155, 240, 410, 255},
    {"title strip", 0, 0, 411, 30},       {"version strip", 0, 238, 150, 256},
    {"labels", 0, 30, 342, 60},
};

} // namespace scene
