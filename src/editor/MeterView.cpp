#include "editor/MeterView.h"

#include <cmath>

#include "engine/MaximizerContract.h"
#include "gui/Bitmap.h"
#include "gui/MemoryContext.h"
#include "host/EffectBase.h"

namespace {

constexpr std::int32_t panelBitmapId = 10003;
// -40 dB, the bottom of the scale; single precision like the values.
constexpr float floorAmplitude = 0.01f;
// The trough's lit rows run from 5 (full scale) to 104.
constexpr std::int32_t troughTop = 5;
constexpr std::int32_t troughBottom = 104;
const Colour barBody{255, 0, 102, 0};
const Colour barEdge{217, 0, 87, 0};

} // namespace

MeterView::MeterView(const Rect& size, ValueListener*, EffectBase* owner)
    : View(size), effect(owner), panel(nullptr), offscreen(nullptr), blankDrawn(0) {
    panel = new Bitmap(panelBitmapId);
}

MeterView::~MeterView() {
    if (panel != nullptr) {
        panel->dropReference();
    }
}

std::int32_t MeterView::unlitRows(float x) {
    // t: the level in dB below full scale divided by 40.
    double t;
    if (x >= 1.0f) {
        t = 0.0;
    } else if (x > floorAmplitude) {
        t = -0.5 * std::log10(static_cast<double>(x));
    } else {
        t = 1.0; // also zero, negative and NaN-free silence
    }
    return static_cast<std::int32_t>(rowCount * t);
}

void MeterView::draw(DrawingContext* context) {
    if (effect->getParameter(maximizer::kMeters) < maximizer::kSwitchThreshold) {
        const std::int32_t hLeft = unlitRows(effect->getDisplayValue(maximizer::kMeterLeft));
        const std::int32_t hRight = unlitRows(effect->getDisplayValue(maximizer::kMeterRight));
        offscreen = new MemoryContext(context, panel);
        // Reversed rectangles: the fill paints columns 6-10 (body) and 11-12
        // (edge) on the left, 21-25 and 26-27 on the right, rows h + 5 to 104.
        if (hLeft < rowCount) {
            offscreen->setFillColor(barEdge);
            offscreen->fillRect(Rect(12, troughBottom, 11, hLeft + troughTop));
            offscreen->setFillColor(barBody);
            offscreen->fillRect(Rect(10, troughBottom, 6, hLeft + troughTop));
        }
        if (hRight < rowCount) {
            offscreen->setFillColor(barEdge);
            offscreen->fillRect(Rect(27, troughBottom, 26, hRight + troughTop));
            offscreen->setFillColor(barBody);
            offscreen->fillRect(Rect(25, troughBottom, 21, hRight + troughTop));
        }
        offscreen->copyFrom(context, meterDestRect, Point(0, 0));
        delete offscreen;
        offscreen = nullptr;
        blankDrawn = 0;
    } else if (blankDrawn == 0) {
        offscreen = new MemoryContext(context, panel);
        offscreen->copyFrom(context, meterDestRect, Point(0, 0));
        delete offscreen;
        offscreen = nullptr;
        blankDrawn = 1;
    }
    setDirty(false);
}
