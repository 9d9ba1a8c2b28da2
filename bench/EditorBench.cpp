// Cost of the editor's display work on the GUI thread: one channel's spectrum
// analysis (window, 4096-point transform, levels), a whole spectrum view draw
// (both channels, columns, bars, blit) and a meter draw, on the software backend.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "editor/MeterView.h"
#include "editor/SpectrumAnalyser.h"
#include "editor/SpectrumView.h"
#include "gui/Frame.h"
#include "gui/platform/headless/HeadlessPlatform.h"
#include "host/EffectBaseEx.h"

namespace {

// Two decaying tones and some noise in both display buffers; meters at -6 dB.
class BenchEffect : public EffectBaseEx {
  public:
    BenchEffect() : EffectBaseEx(nullptr, 1, 5), frame(4096, 0.0f) {
        unsigned seed = 1;
        for (int i = 0; i < 2048; ++i) {
            seed = seed * 1664525u + 1013904223u;
            frame[i] = static_cast<float>(0.5 * std::sin(0.0713 * i) + 0.2 * std::sin(0.9 * i) +
                                          0.01 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
        }
    }
    void process(float**, float**, std::int32_t) override {}
    void* getDisplayBuffer(std::int32_t) override { return frame.data(); }
    float getDisplayValue(std::int32_t) override { return 0.5f; }
    float getParameter(std::int32_t index) override { return index == 5 ? 0.0441f : 0.0f; }
    std::vector<float> frame;
};

void analyse(benchmark::State& state) {
    BenchEffect effect;
    SpectrumAnalyser analyser(&effect);
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyser.analyse(6));
    }
}
BENCHMARK(analyse);

template <class ViewType> void drawView(benchmark::State& state, const Rect& size) {
    BenchEffect effect;
    WindowHandle host = headless::createHostWindow(Rect(0, 0, 411, 256));
    Frame* frame = new Frame(Rect(0, 0, 411, 256), host, nullptr);
    ViewType* view = new ViewType(size, nullptr, &effect);
    frame->addView(view);
    headless::paintPending();
    for (auto _ : state) {
        view->redraw();
    }
    delete frame;
    headless::destroyHostWindow(host);
}

void spectrumDraw(benchmark::State& state) { drawView<SpectrumView>(state, Rect(36, 60, 336, 160)); }
BENCHMARK(spectrumDraw);

void meterDraw(benchmark::State& state) { drawView<MeterView>(state, Rect(342, 50, 376, 160)); }
BENCHMARK(meterDraw);

} // namespace

BENCHMARK_MAIN();
