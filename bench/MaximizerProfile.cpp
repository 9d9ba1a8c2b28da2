// Runs the maximizer alone over one signal for instruction counting with
// valgrind --tool=callgrind (or perf): MaximizerProfile limited|unlimited|silence|noise
// [frames] [block] [passes] [exact]; "exact" sends every frame through the
// per-sample loop, without the segment path. Prints the frames processed, the CPU
// time per frame of the processing alone, and the wall time per frame of the
// fastest pass (comparable across the native build and the Windows builds
// under wine, whose clock() is wall time; the fastest pass is the one least
// disturbed by other work on a shared machine).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "TestHost.h"
#include "engine/MaximizerPlugin.h"

namespace {

class Profiled : public MaximizerPlugin {
  public:
    explicit Profiled(bool perSampleOnly) : MaximizerPlugin(testHost) { loop.setPerSampleOnly(perSampleOnly); }
    std::int64_t segmentPathFrames() const { return loop.segmentPathFrames(); }
};

} // namespace

int main(int argc, char** argv) {
    const char* which = argc > 1 ? argv[1] : "limited";
    const int frames = argc > 2 ? std::atoi(argv[2]) : 441000;
    const int block = argc > 3 ? std::atoi(argv[3]) : 256;
    const int passes = argc > 4 ? std::atoi(argv[4]) : 1;
    // "noise": white noise only, limited (the followers' hardest case).
    const bool noiseOnly = std::strcmp(which, "noise") == 0;
    const double level = std::strcmp(which, "limited") == 0 || noiseOnly ? 0.5
                         : std::strcmp(which, "unlimited") == 0          ? 0.05
                                                                         : 0.0;
    std::vector<float> left(frames), right(frames);
    std::uint32_t seed = 1;
    for (int n = 0; n < frames; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        const double tone = noiseOnly ? 0.0 : std::sin(2.0 * 3.141592653589793 * 110.0 * n / 44100.0);
        const double noiseWeight = noiseOnly ? 1.0 : 0.4;
        left[n] = static_cast<float>(level * (0.6 * tone + noiseWeight * noise));
        right[n] = static_cast<float>(level * (0.6 * tone - noiseWeight * noise));
    }
    Profiled effect(argc > 5 && std::strcmp(argv[5], "exact") == 0);
    effect.setSampleRate(44100.0f);
    effect.resume();
    effect.setParameter(maximizer::kMakeUp, 0.5f);
    effect.setParameter(maximizer::kCeiling, (24.0f - 0.1f) / 24.0f);
    std::vector<float> outLeft(block), outRight(block);
    double sum = 0.0;
    double fastestPass = 0.0;
    const std::clock_t start = std::clock();
    for (int pass = 0; pass < passes; ++pass) {
        const auto passStart = std::chrono::steady_clock::now();
        for (int at = 0; at + block <= frames; at += block) {
            float* in[2] = {left.data() + at, right.data() + at};
            float* out[2] = {outLeft.data(), outRight.data()};
            effect.processReplacing(in, out, block);
            sum += outLeft[0];
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - passStart).count();
        fastestPass = pass == 0 || wall < fastestPass ? wall : fastestPass;
    }
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const double perPass = static_cast<double>(frames / block * block);
    const double processed = perPass * passes;
    std::printf("%.0f frames of %s, checksum %g, %.1f %% on the segment path, %.2f ns per frame, fastest pass %.2f ns "
                "per frame\n",
                processed, which, sum, 100.0 * static_cast<double>(effect.segmentPathFrames()) / processed,
                seconds * 1e9 / processed, fastestPass * 1e9 / perPass);
    return 0;
}
