// The two output level meters: a bar per channel in the 34 x 110 panel
// (bitmap 10003), 100 rows for 40 dB, full scale at the top. No peak hold of
// its own: each draw shows the last pair the effect reported.
#pragma once

#include <cstdint>

#include "gui/Rect.h"
#include "gui/View.h"

class Bitmap;
class DrawingContext;
class EffectBase;
class MemoryContext;
class ValueListener;

class MeterView : public View {
  public:
    // Rows of the trough, one per 0.4 dB.
    static constexpr std::int32_t rowCount = 100;

    // GUI thread (the editor's open). The view reports no values: the
    // listener is taken for the editor's uniform construction and not kept.
    MeterView(const Rect& size, ValueListener* listener, EffectBase* effect);

    // GUI thread: both bars from the clean panel while the meters run; the
    // empty panel once after they were switched off.
    void draw(DrawingContext* context) override;

    // Any thread (pure): unlit rows at the top of the trough for a linear
    // peak x: 0 at full scale or above, 100 at -40 dB or below.
    static std::int32_t unlitRows(float x);

    // Where the panel lands in the window.
    static constexpr Rect meterDestRect{342, 50, 376, 160};

  protected:
    ~MeterView() override;

  private:
    EffectBase* effect;
    Bitmap* panel;
    MemoryContext* offscreen;
    std::int32_t blankDrawn;
};
