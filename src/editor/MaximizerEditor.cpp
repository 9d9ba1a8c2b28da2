#include "editor/MaximizerEditor.h"

#include <cstddef>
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

// What open builds: views that draw from the effect, displays, and the
// controls that edit parameters.
enum class Kind { spectrum, meters, display, slider, toggle };

struct Placement {
    std::int32_t tag;      // the parameter shown or edited (11: the credits switch); -1 none
    std::int32_t bitmapId; // 0: the view brings its own panel
    Rect area;             // an empty area is the bitmap's size at its top-left corner
    Kind kind;
};

// The editor's layout, in frame pixels and in adding order: later views lie
// on top and get the mouse first. The sliders lie exactly over the displays
// and paint nothing: the displays stay visible, the sliders get the mouse.
const Placement layout[] = {
    {-1, 0, Rect(36, 60, 336, 160), Kind::spectrum},
    {-1, 0, Rect(342, 50, 376, 160), Kind::meters},
    {MaximizerEditor::tagMakeUp, displayBitmap, Rect(204, 202, 252, 218), Kind::display},
    {MaximizerEditor::tagCeiling, displayBitmap, Rect(326, 202, 374, 218), Kind::display},
    {MaximizerEditor::tagCeiling, sliderBackBitmap, Rect(326, 202, 326, 202), Kind::slider},
    {MaximizerEditor::tagMakeUp, sliderBackBitmap, Rect(204, 202, 204, 202), Kind::slider},
    {MaximizerEditor::tagMode, modeBitmap, Rect(76, 204, 76, 204), Kind::toggle},
    {MaximizerEditor::tagMeters, onOffBitmap, Rect(153, 37, 153, 37), Kind::toggle},
    {MaximizerEditor::tagSpectrum, onOffBitmap, Rect(87, 37, 87, 37), Kind::toggle},
    {MaximizerEditor::tagCredits, creditsBitmap, Rect(155, 240, 155, 240), Kind::toggle},
};

// An empty area takes the given size at its corner; any other stays as it is.
Rect sized(const Rect& area, std::int32_t width, std::int32_t height) {
    if (area.right != area.left || area.bottom != area.top) {
        return area;
    }
    return anchored(area.left, area.top, width, height);
}

// The bitmaps one open loads, each once, released together at its end.
class LoadedBitmaps {
  public:
    LoadedBitmaps() = default;
    LoadedBitmaps(const LoadedBitmaps&) = delete;
    LoadedBitmaps& operator=(const LoadedBitmaps&) = delete;
    ~LoadedBitmaps() {
        for (std::size_t i = 0; i < count; ++i) {
            bitmaps[i]->dropReference();
        }
    }
    Bitmap* get(std::int32_t id) {
        for (std::size_t i = 0; i < count; ++i) {
            if (bitmaps[i]->getResourceId() == id) {
                return bitmaps[i];
            }
        }
        return bitmaps[count++] = new Bitmap(id);
    }

  private:
    // One per distinct id of the layout, and the sliders' handle.
    Bitmap* bitmaps[8] = {};
    std::size_t count = 0;
};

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
    if (db < static_cast<float>(maximizer::kUnityZoneDb)) {
        std::snprintf(text, textCapacity, "0.0");
    } else {
        std::snprintf(text, textCapacity, "+%.1f", db);
    }
}

void MaximizerEditor::ceilingText(float value, char* text) {
    const float db = maximizer::ceilingDecibels(value);
    if (db > -static_cast<float>(maximizer::kUnityZoneDb)) {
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

    // Each bitmap is loaded once per open; the views hold their own references.
    LoadedBitmaps bitmaps;
    for (const Placement& placement : layout) {
        View* view = nullptr;
        const std::int32_t tag = placement.tag;
        switch (placement.kind) {
        case Kind::spectrum:
            view = spectrumView = new SpectrumView(placement.area, this, effect);
            break;
        case Kind::meters:
            view = meterView = new MeterView(placement.area, this, effect);
            break;
        case Kind::display: {
            auto* display = new ValueDisplay(placement.area, nullptr, 0);
            display->setTextAlignment(1);
            display->setFont(5);
            display->setTextStyle(0);
            display->setFontColor(black);
            display->setBackground(bitmaps.get(placement.bitmapId));
            display->setValue(effect->getParameter(tag));
            display->setTextConverter(tag == tagMakeUp ? &MaximizerEditor::makeUpText : &MaximizerEditor::ceilingText);
            (tag == tagMakeUp ? makeUpDisplay : ceilingDisplay) = display;
            view = display;
            break;
        }
        case Kind::slider: {
            Bitmap* back = bitmaps.get(placement.bitmapId);
            Bitmap* handle = bitmaps.get(sliderHandleBitmap);
            const std::int32_t top = placement.area.top;
            auto* slider =
                new VerticalSlider(sized(placement.area, back->width, back->height), this, tag, top,
                                   top + back->height - handle->height, handle, back, Point(0, 0), sliderStyle);
            slider->setHandleOffset(Point(0, 0));
            slider->setValue(effect->getParameter(tag));
            (tag == tagMakeUp ? makeUpSlider : ceilingSlider) = slider;
            view = slider;
            break;
        }
        case Kind::toggle: {
            // Two images stacked: the switch shows one at a time. The effect
            // answers 0 for the credits switch's tag: the upper image.
            Bitmap* image = bitmaps.get(placement.bitmapId);
            auto* button = new ToggleButton(sized(placement.area, image->width, image->height / 2), this, tag,
                                            image->height / 2, image, Point(0, 0));
            button->setValue(effect->getParameter(tag));
            switchFor(tag) = button;
            view = button;
            break;
        }
        }
        frame->addView(view);
    }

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

ToggleButton*& MaximizerEditor::switchFor(std::int32_t tag) {
    switch (tag) {
    case tagSpectrum:
        return spectrumSwitch;
    case tagMeters:
        return metersSwitch;
    case tagMode:
        return modeSwitch;
    default:
        return creditsSwitch;
    }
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
        ToggleButton* button = switchFor(index);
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
