/*
 * Draws and operates a two-state switch. draw shows the top or lower image of the background strip
 * according to value. mouse acts on left presses only: a press already released toggles at once,
 * while a held press tracks the pointer between beginEdit and endEdit on the frame. Both methods
 * end by recording lastValue.
 */
#include "gui/ToggleButton.h"

#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"
#include "gui/Frame.h"
#include "gui/ValueListener.h"

ToggleButton::ToggleButton(const Rect& size, ValueListener* listener, std::int32_t tag, std::int32_t imageHeight,
                           Bitmap* background, const Point& offset)
    : Control(size, listener, tag, background), offset(offset), imageHeight(imageHeight) {}

void ToggleButton::draw(DrawingContext* context) {
    clampValue();
    if (background != nullptr) {
        // Any nonzero value counts as on: with imageHeight 20, a value of 0.5 reads from y 20.
        Point source(0, value == 0.0f ? 0 : imageHeight);
        if (transparent) {
            background->drawTransparent(context, size, source);
        } else {
            background->draw(context, size, source);
        }
    }
    lastValue = value;
    setDirty(false);
}

void ToggleButton::mouse(DrawingContext* context, Point& where) {
    if (!mouseEnabled) {
        return;
    }
    std::int32_t buttons = context->getEventButtons();
    // Presses without bit 1 in the event's buttons return with nothing changed.
    if ((buttons & 1) == 0) {
        return;
    }
    float startValue = value;
    // Fixed from the value at the press, so dragging in and out only switches between these two
    // states.
    float toggled = startValue == 0.0f ? 1.0f : 0.0f;
    // A press whose button is up again by now (a tap, or a press the window
    // system delivered late) is a click, however short.
    if ((context->getButtonState() & 1) == 0) {
        value = toggled;
        if (listener != nullptr) {
            listener->valueChanged(context, this);
        }
    } else {
        if (frame != nullptr) {
            frame->beginEdit(tag);
        }
        do {
            // With a start value of 0, the value is 1 while the pointer is inside size and 0
            // outside.
            value = size.contains(where) ? toggled : startValue;
            if (isDirty() && listener != nullptr) {
                listener->valueChanged(context, this);
            }
            context->getCursorPoint(where);
            pumpIdle();
        } while (context->getButtonState() == buttons);
        if (frame != nullptr) {
            frame->endEdit(tag);
        }
    }
    lastValue = value;
}
