#include "editor/MaximizerEditor.h"

#include <cstdio>

#include "editor/MeterView.h"
#include "editor/SpectrumView.h"
#include "gui/Bitmap.h"
#include "gui/Frame.h"
#include "gui/ToggleButton.h"
#include "gui/ValueDisplay.h"
#include "gui/VerticalSlider.h"
#include "host/EffectBaseEx.h"

namespace {

// Bitmap resources.
constexpr std::int32_t backgroundBitmap = 10001;
constexpr std::int32_t displayBitmap = 10004;
constexpr std::int32_t sliderBackBitmap = 10005;
constexpr std::int32_t sliderHandleBitmap = 10006;
constexpr std::int32_t onOffBitmap = 10007;
constexpr std::int32_t modeBitmap = 10008;
constexpr std::int32_t creditsBitmap = 10009;
constexpr std::int32_t parameterCount = maximizer::kNumParams;
// Style the editor gives its sliders; the slider adds its own vertical bit.
constexpr std::int32_t sliderStyle = 64;
// The displays hand their converters a 256-character buffer; any float fits in this.
constexpr std::size_t textCapacity = 64;

// A rectangle from an anchor and a size, whatever the size's signs.
Rect anchored(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return Rect(x + (w < 0 ? w : 0), y + (h < 0 ? h : 0), x + (w > 0 ? w : 0), y + (h > 0 ? h : 0));
}

} // namespace

MaximizerEditor::MaximizerEditor(EffectBaseEx* owner)
    : GuiEditorBase(owner), spectrumView(nullptr), meterView(nullptr), spectrumSwitch(nullptr), metersSwitch(nullptr),
      modeSwitch(nullptr), makeUpSlider(nullptr), ceilingSlider(nullptr), makeUpDisplay(nullptr),
      ceilingDisplay(nullptr), creditsSwitch(nullptr), background(nullptr), opened(false), changedParameters(0) {
    background = new Bitmap(backgroundBitmap);
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<std::int16_t>(background->height);
    rect.right = static_cast<std::int16_t>(background->width);
}

MaximizerEditor::~MaximizerEditor() {
    // Hosts close the editor first; one that does not still gets its window back.
    if (frame != nullptr) {
        close();
    }
    if (background != nullptr) {
        background->dropReference();
        background = nullptr;
    }
}

void MaximizerEditor::makeUpText(float value, char* text) {
    const float db = maximizer::makeUpDecibels(value);
    if (db < 0.1f) {
        std::snprintf(text, textCapacity, "0.0");
    } else {
        std::snprintf(text, textCapacity, "+%.1f", db);
    }
}

void MaximizerEditor::ceilingText(float value, char* text) {
    const float db = maximizer::ceilingDecibels(value);
    if (db > -0.1f) {
        std::snprintf(text, textCapacity, "0.0");
    } else {
        std::snprintf(text, textCapacity, "%.1f", db);
    }
}

std::int32_t MaximizerEditor::open(void* parentWindow) {
    // A second effEditOpen without a close in between (a host moving the
    // editor to another parent): the old window goes, a new one is built.
    if (frame != nullptr) {
        close();
    }
    GuiEditorBase::open(parentWindow);
    // Controls start from the effect's values: nothing recorded before is left to apply.
    changedParameters.store(0, std::memory_order_relaxed);

    frame = new Frame(Rect(0, 0, background->width, background->height), static_cast<WindowHandle>(parentWindow), this);
    frame->setBackground(background);

    spectrumView = new SpectrumView(Rect(36, 60, 336, 160), this, effect);
    frame->addView(spectrumView);
    meterView = new MeterView(Rect(342, 50, 376, 160), this, effect);
    frame->addView(meterView);

    Bitmap* displayBack = new Bitmap(displayBitmap);
    makeUpDisplay = new ValueDisplay(Rect(204, 202, 252, 218), nullptr, 0);
    makeUpDisplay->setTextAlignment(1);
    makeUpDisplay->setFont(5);
    makeUpDisplay->setTextStyle(0);
    makeUpDisplay->setFontColor(black);
    makeUpDisplay->setBackground(displayBack);
    makeUpDisplay->setValue(effect->getParameter(tagMakeUp));
    makeUpDisplay->setTextConverter(&MaximizerEditor::makeUpText);
    frame->addView(makeUpDisplay);
    ceilingDisplay = new ValueDisplay(Rect(326, 202, 374, 218), nullptr, 0);
    ceilingDisplay->setTextAlignment(1);
    ceilingDisplay->setFont(5);
    ceilingDisplay->setTextStyle(0);
    ceilingDisplay->setFontColor(black);
    ceilingDisplay->setBackground(displayBack);
    ceilingDisplay->setValue(effect->getParameter(tagCeiling));
    ceilingDisplay->setTextConverter(&MaximizerEditor::ceilingText);
    frame->addView(ceilingDisplay);
    displayBack->dropReference();

    // The sliders lie exactly over the displays and paint nothing: the
    // displays stay visible, the sliders get the mouse (added later, hit first).
    Bitmap* sliderBack = new Bitmap(sliderBackBitmap);
    Bitmap* handle = new Bitmap(sliderHandleBitmap);
    ceilingSlider =
        new VerticalSlider(anchored(326, 202, sliderBack->width, sliderBack->height), this, tagCeiling, 202,
                           202 + sliderBack->height - handle->height, handle, sliderBack, Point(0, 0), sliderStyle);
    ceilingSlider->setHandleOffset(Point(0, 0));
    ceilingSlider->setValue(effect->getParameter(tagCeiling));
    frame->addView(ceilingSlider);
    sliderBack->dropReference();
    handle->dropReference();

    sliderBack = new Bitmap(sliderBackBitmap);
    handle = new Bitmap(sliderHandleBitmap);
    makeUpSlider =
        new VerticalSlider(anchored(204, 202, sliderBack->width, sliderBack->height), this, tagMakeUp, 202,
                           202 + sliderBack->height - handle->height, handle, sliderBack, Point(0, 0), sliderStyle);
    makeUpSlider->setHandleOffset(Point(0, 0));
    makeUpSlider->setValue(effect->getParameter(tagMakeUp));
    frame->addView(makeUpSlider);
    sliderBack->dropReference();
    handle->dropReference();

    Bitmap* image = new Bitmap(modeBitmap);
    modeSwitch = new ToggleButton(anchored(76, 204, image->width, image->height / 2), this, tagMode, image->height / 2,
                                  image, Point(0, 0));
    modeSwitch->setValue(effect->getParameter(tagMode));
    frame->addView(modeSwitch);
    image->dropReference();

    image = new Bitmap(onOffBitmap);
    metersSwitch = new ToggleButton(anchored(153, 37, image->width, image->height / 2), this, tagMeters,
                                    image->height / 2, image, Point(0, 0));
    metersSwitch->setValue(effect->getParameter(tagMeters));
    frame->addView(metersSwitch);
    image->dropReference();

    image = new Bitmap(onOffBitmap);
    spectrumSwitch = new ToggleButton(anchored(87, 37, image->width, image->height / 2), this, tagSpectrum,
                                      image->height / 2, image, Point(0, 0));
    spectrumSwitch->setValue(effect->getParameter(tagSpectrum));
    frame->addView(spectrumSwitch);
    image->dropReference();

    image = new Bitmap(creditsBitmap);
    creditsSwitch = new ToggleButton(anchored(155, 240, image->width, image->height / 2), this, tagCredits,
                                     image->height / 2, image, Point(0, 0));
    // The effect answers 0 for an index it does not know: the upper image.
    creditsSwitch->setValue(effect->getParameter(tagCredits));
    frame->addView(creditsSwitch);
    image->dropReference();

    opened.store(true, std::memory_order_release);
    // Without a window (no display to open it on) the host learns that
    // nothing is shown; close still cleans up.
    return frame->getWindow() != nullptr ? 1 : 0;
}

void MaximizerEditor::close() {
    opened.store(false, std::memory_order_release);
    delete frame;
    frame = nullptr;
    spectrumView = nullptr;
    meterView = nullptr;
    spectrumSwitch = nullptr;
    metersSwitch = nullptr;
    modeSwitch = nullptr;
    makeUpSlider = nullptr;
    ceilingSlider = nullptr;
    makeUpDisplay = nullptr;
    ceilingDisplay = nullptr;
    creditsSwitch = nullptr;
}

void MaximizerEditor::update() {
    const std::uint32_t changed = changedParameters.exchange(0, std::memory_order_acq_rel);
    if (!opened.load(std::memory_order_acquire)) {
        return;
    }
    for (std::int32_t index = 0; index < parameterCount; ++index) {
        if ((changed & (1u << index)) != 0) {
            followParameter(index);
        }
    }
}

void MaximizerEditor::updateSpectrum() {
    if (spectrumView != nullptr) {
        spectrumView->redraw();
    }
}

void MaximizerEditor::updateMeters() {
    if (meterView != nullptr) {
        meterView->redraw();
    }
}

void MaximizerEditor::setParameter(std::int32_t index, float) {
    if (!opened.load(std::memory_order_acquire)) {
        return;
    }
    if (onGuiThread()) {
        followParameter(index);
    } else if (index >= 0 && index < parameterCount) {
        changedParameters.fetch_or(1u << index, std::memory_order_acq_rel);
    }
    postUpdate();
}

void MaximizerEditor::followParameter(std::int32_t index) {
    // Every value is read back from the effect, whatever the caller passed.
    switch (index) {
    case tagCeiling:
    case tagMakeUp: {
        ValueDisplay* display = index == tagCeiling ? ceilingDisplay : makeUpDisplay;
        VerticalSlider* slider = index == tagCeiling ? ceilingSlider : makeUpSlider;
        if (display != nullptr) {
            display->setValue(effect->getParameter(index));
            display->redraw();
        }
        if (slider != nullptr) {
            slider->setValue(effect->getParameter(index));
            slider->redraw();
        }
        break;
    }
    case tagSpectrum:
    case tagMeters:
    case tagMode: {
        ToggleButton* button = index == tagSpectrum ? spectrumSwitch : index == tagMeters ? metersSwitch : modeSwitch;
        if (button != nullptr) {
            button->setValue(effect->getParameter(index));
            button->redraw();
        }
        break;
    }
    default:
        break;
    }
}

void MaximizerEditor::valueChanged(DrawingContext* context, Control* control) {
    const std::int32_t tag = control->tag;
    if (tag < 0 || tag >= parameterCount) {
        return; // the credits switch toggles its own image and nothing else
    }
    effect->setParameterAutomated(tag, control->getValue());
    control->update(context);
}
