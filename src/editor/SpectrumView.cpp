/*
 * While the spectrum switch is on, each draw runs both analysers, copies their first 2048 levels
 * into the view's own arrays, and render reduces each channel to 150 column heights and paints the
 * louder one per column before copying the panel into the window. When the switch is off, levels
 * and columns are reset once and the bare panel is copied once; the flags return to 0 on the next
 * drawn spectrum. offscreen exists only between its new and delete.
 */
#include "editor/SpectrumView.h"

#include <algorithm>
#include <cmath>

#include "engine/MaximizerContract.h"
#include "gui/Bitmap.h"
#include "gui/MemoryContext.h"
#include "host/EffectBase.h"

namespace {

constexpr std::int32_t panelBitmapId = 10002;
// Bin of 1 kHz at 44100 Hz in a 4096-point transform.
constexpr double oneKiloHertzBin = 92.8798;
// Column c stands for 1000 x 2.1^(c x 4/75 - 4) Hz: column 75 is 1 kHz.
constexpr double columnBase = 2.1;
constexpr double columnStep = 0.05333333333333334;
constexpr double columnOffset = 4.0;
constexpr std::int32_t emptyColumn = 100;
const Colour barColour{255, 255, 255, 0};

std::int32_t limitHeight(std::int32_t value) { return std::min(std::max(value, 0), emptyColumn); }

// Truncates a non-negative bin position toward zero, never beyond limit.
std::int32_t binAt(double position, std::int32_t limit) {
    // The negated test also sends NaN to limit. limit is 2048 while the level arrays hold 4096
    // entries, and entry 2048 is never copied over, so a capped bin reads the silent level.
    if (!(position < static_cast<double>(limit))) {
        return limit;
    }
    return position > 0.0 ? static_cast<std::int32_t>(position) : 0;
}

} // namespace

SpectrumView::SpectrumView(const Rect& size, ValueListener*, EffectBase* owner)
    : View(size), effect(owner), panel(nullptr), offscreen(nullptr), analyserLeft(new SpectrumAnalyser(owner)),
      analyserRight(new SpectrumAnalyser(owner)), binLimit(SpectrumAnalyser::frameLength), levelsCleared(0),
      levelsLength(SpectrumAnalyser::transformLength), levelsLeft(new double[SpectrumAnalyser::transformLength]),
      levelsRight(new double[SpectrumAnalyser::transformLength]), columnsLeft(new std::int32_t[columnCount]),
      columnsRight(new std::int32_t[columnCount]), blankDrawn(0) {
    panel = new Bitmap(panelBitmapId);
    // Silent levels and empty columns before the first analysis, so an early render shows no bars.
    std::fill(levelsLeft.get(), levelsLeft.get() + levelsLength, SpectrumAnalyser::silentLevel);
    std::fill(levelsRight.get(), levelsRight.get() + levelsLength, SpectrumAnalyser::silentLevel);
    std::fill(columnsLeft.get(), columnsLeft.get() + columnCount, emptyColumn);
    std::fill(columnsRight.get(), columnsRight.get() + columnCount, emptyColumn);
}

SpectrumView::~SpectrumView() {
    if (panel != nullptr) {
        panel->dropReference();
    }
}

void SpectrumView::draw(DrawingContext* context) {
    if (effect->getParameter(maximizer::kSpectrumOff) < maximizer::kSwitchThreshold) {
        // An analyser whose analyse has not returned is skipped, and its channel keeps its
        // previous copy.
        if (analyserLeft->isReady() == 1) {
            const double* levels = analyserLeft->analyse(maximizer::kSpectrumLeft);
            std::copy(levels, levels + binLimit, levelsLeft.get());
        }
        if (analyserRight->isReady() == 1) {
            const double* levels = analyserRight->analyse(maximizer::kSpectrumRight);
            std::copy(levels, levels + binLimit, levelsRight.get());
        }
        render(context);
        levelsCleared = 0;
    } else {
        if (levelsCleared == 0) {
            std::fill(levelsLeft.get(), levelsLeft.get() + levelsLength, SpectrumAnalyser::silentLevel);
            std::fill(levelsRight.get(), levelsRight.get() + levelsLength, SpectrumAnalyser::silentLevel);
            std::fill(columnsLeft.get(), columnsLeft.get() + columnCount, emptyColumn);
            std::fill(columnsRight.get(), columnsRight.get() + columnCount, emptyColumn);
            levelsCleared = 1;
        }
        render(context);
    }
    setDirty(false);
}

void SpectrumView::mapColumns(const double* levels, std::int32_t* columns) {
    float rateMHz = effect->getParameter(maximizer::kSampleRateMHz);
    if (!(rateMHz > 0.0f) || !std::isfinite(rateMHz)) {
        rateMHz = maximizer::kReferenceSampleRateMHz; // a rate that is not positive
    }
    const double ratio = static_cast<double>(maximizer::kReferenceSampleRateMHz) / rateMHz; // 44100 / rate
    const double scale = ratio * oneKiloHertzBin;

    // Column 0's bin is limited like every other, so that very low rates
    // cannot reach past the level copies.
    std::int32_t prevBin = binAt(ratio * 5.0, binLimit);
    std::int32_t prevValue = static_cast<std::int32_t>(levels[prevBin]);
    columns[0] = limitHeight(prevValue);
    std::int32_t pending = 0;

    for (std::int32_t c = 1; c < columnCount; ++c) {
        // Adding 0.5 rounds to the nearest bin. At 44100 Hz, column 75 gives 92.88 + 0.5, bin 93;
        // column 1 gives about 4.97 + 0.5, bin 5, the same as column 0's bin, so column 1 goes
        // pending.
        const std::int32_t bin = binAt(std::pow(columnBase, c * columnStep - columnOffset) * scale + 0.5, binLimit);
        if (bin == prevBin) {
            ++pending; // filled in by interpolation at the next new bin
            continue;
        }
        // The loudest bin above the previous column's bin.
        std::int32_t m = emptyColumn;
        // Smallest level over bins prevBin + 1 to bin, each truncated toward zero, since a smaller
        // level is louder.
        for (std::int32_t b = bin; b > prevBin; --b) {
            m = std::min(m, static_cast<std::int32_t>(levels[b]));
        }
        if (pending > 0) {
            // Example: prevValue 40, m 70, pending 2 give step 30 / 3 = 10, so the pending columns
            // become 50 and 60 before this one takes 70.
            const std::int32_t step = (m - prevValue) / (pending + 1);
            for (std::int32_t k = 1; k <= pending; ++k) {
                columns[c - pending - 1 + k] = limitHeight(prevValue + k * step);
            }
        }
        columns[c] = limitHeight(m);
        prevValue = m;
        prevBin = bin;
        pending = 0;
    }
    // Columns still pending here keep their previous heights.
}

void SpectrumView::render(DrawingContext* context) {
    if (effect->getParameter(maximizer::kSpectrumOff) < maximizer::kSwitchThreshold) {
        mapColumns(levelsLeft.get(), columnsLeft.get());
        mapColumns(levelsRight.get(), columnsRight.get());
        offscreen = new MemoryContext(context, panel);
        offscreen->setFrameColor(barColour);
        offscreen->setFillColor(barColour);
        for (std::int32_t c = 0; c < columnCount; ++c) {
            // 2c + 1 puts the 150 bars on the odd columns 1 to 299; the smaller of the two heights
            // is the louder channel.
            const std::int32_t x = 2 * c + 1;
            const std::int32_t v = std::min(columnsLeft[c], columnsRight[c]);
            // left = right = x: the fill's reversed pair paints column x
            // alone, rows v + 1 to 99.
            offscreen->fillRect(Rect(x, v, x, panelHeight));
        }
        offscreen->copyFrom(context, spectrumDestRect, Point(0, 0));
        delete offscreen;
        offscreen = nullptr;
        blankDrawn = 0;
    } else if (blankDrawn == 0) {
        // mapColumns leaves trailing pending columns as they were, so emptying them keeps old bars
        // from returning when the spectrum is switched back on.
        std::fill(columnsLeft.get(), columnsLeft.get() + columnCount, emptyColumn);
        std::fill(columnsRight.get(), columnsRight.get() + columnCount, emptyColumn);
        offscreen = new MemoryContext(context, panel);
        offscreen->copyFrom(context, spectrumDestRect, Point(0, 0));
        delete offscreen;
        offscreen = nullptr;
        blankDrawn = 1;
    }
}
