// The spectrum display: 150 thin white bars on the 300 x 100 teal panel
// (bitmap 10002), frequency on a logarithmic axis, one pixel per dB over
// 100 dB. Each draw analyses the effect's newest frames (left and right) and
// shows the louder channel per column.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/SpectrumAnalyser.h"
#include "gui/Rect.h"
#include "gui/View.h"

class Bitmap;
class DrawingContext;
class EffectBase;
class MemoryContext;
class ValueListener;

class SpectrumView : public View {
  public:
    static constexpr std::int32_t columnCount = 150;
    static constexpr std::int32_t panelHeight = 100;

    // GUI thread (the editor's open). The view reports no values: the
    // listener is taken for the editor's uniform construction and not kept.
    SpectrumView(const Rect& size, ValueListener* listener, EffectBase* effect);

    // GUI thread: analyses and draws while the analyser runs; shows the empty
    // panel once after it was switched off.
    void draw(DrawingContext* context) override;

    // GUI thread: reduces one channel's levels to 150 column heights (dB below
    // full scale, 0 to 100) for the effect's current sample rate.
    void mapColumns(const double* levels, std::int32_t* columns);

    // GUI thread: state for checks.
    const std::int32_t* getColumnsLeft() const { return columnsLeft.get(); }
    const std::int32_t* getColumnsRight() const { return columnsRight.get(); }
    const double* getLevelsLeft() const { return levelsLeft.get(); }
    const double* getLevelsRight() const { return levelsRight.get(); }
    const SpectrumAnalyser& getAnalyserLeft() const { return *analyserLeft; }
    const SpectrumAnalyser& getAnalyserRight() const { return *analyserRight; }

    // Where the panel lands in the window: one pixel left of the view's own
    // rectangle, so that bar column x of the panel sits at window column 35 + x.
    static constexpr Rect spectrumDestRect{35, 60, 335, 160};

  protected:
    ~SpectrumView() override;

  private:
    void render(DrawingContext* context);

    EffectBase* effect;
    Bitmap* panel;
    MemoryContext* offscreen;
    std::unique_ptr<SpectrumAnalyser> analyserLeft;
    std::unique_ptr<SpectrumAnalyser> analyserRight;
    std::int32_t binLimit;
    std::int32_t levelsCleared;
    std::int32_t levelsLength;
    std::unique_ptr<double[]> levelsLeft;
    std::unique_ptr<double[]> levelsRight;
    std::unique_ptr<std::int32_t[]> columnsLeft;
    std::unique_ptr<std::int32_t[]> columnsRight;
    std::int32_t blankDrawn;
};
