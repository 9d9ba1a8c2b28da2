/*
 * Holds a control's value state and its shared background bitmap, taking a reference on each
 * bitmap it keeps and dropping it when the bitmap is replaced or the control is destroyed.
 */
#include "gui/Control.h"

#include <cstring>

#include "gui/Bitmap.h"
#include "gui/Frame.h"
#include "gui/FrameEditor.h"

Control::Control(const Rect& size, ValueListener* listener, std::int32_t tag, Bitmap* background)
    : View(size), listener(listener), tag(tag), background(background) {
    if (background != nullptr) {
        background->addReference();
    }
}

Control::~Control() {
    if (background != nullptr) {
        background->dropReference();
    }
}

// dirty forces a redraw; otherwise any change of value since the last setDirty(false) does.
bool Control::isDirty() { return value != oldValue || dirty; }

void Control::setDirty(bool flag) {
    dirty = flag;
    if (!flag) {
        oldValue = value;
        return;
    }
    // Compared by bit pattern: only exactly -1.0 needs the other marker.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Every bit pattern other than -1.0 gets -1.0 as the marker, and -1.0 itself gets 0.0, so
    // oldValue compares unequal to value (a NaN value already does).
    oldValue = bits == 0xBF800000u ? 0.0f : -1.0f;
}

void Control::pumpIdle() {
    if (frame != nullptr && frame->getEditor() != nullptr) {
        frame->getEditor()->pumpIdle();
    }
}

void Control::setValue(float newValue) { value = newValue; }
float Control::getValue() { return value; }
void Control::setMin(float newMin) { min = newMin; }
float Control::getMin() { return min; }
void Control::setMax(float newMax) { max = newMax; }
float Control::getMax() { return max; }
void Control::setOldValue(float newOldValue) { oldValue = newOldValue; }
float Control::getOldValue() { return oldValue; }
void Control::setDefaultValue(float newDefault) { defaultValue = newDefault; }
float Control::getDefaultValue() { return defaultValue; }
void Control::setTag(std::int32_t newTag) { tag = newTag; }

void Control::setBackground(Bitmap* bitmap) {
    // Adds the new reference before dropping the old one, so setting the bitmap already held keeps
    // it alive: with a count of 1, it goes to 2, then back to 1.
    if (bitmap != nullptr) {
        bitmap->addReference();
    }
    if (background != nullptr) {
        background->dropReference();
    }
    background = bitmap;
}

Bitmap* Control::getBackground() { return background; }
void Control::setBackgroundOffset(const Point& newOffset) { backgroundOffset = newOffset; }
void Control::anchorBackgroundOffset() { backgroundOffset = Point(size.left, size.top); }
void Control::setWheelStep(float step) { wheelStep = step; }
float Control::getWheelStep() { return wheelStep; }

void Control::clampValue() {
    // The max test comes first, so max wins when min exceeds max; a NaN value fails both tests and
    // is kept.
    if (value > max) {
        value = max;
    } else if (value < min) {
        value = min;
    }
}
