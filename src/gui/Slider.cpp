/*
 * Turns a vertical drag into a value without painting anything. The constructor fixes the travel
 * and the slider's size and takes a reference on the handle bitmap. mouse checks the press's
 * buttons on the context, then either resets to the default or runs a loop that samples the cursor
 * until the primary button is up. The loop recomputes the value from the value at the press, so
 * the result depends on how far the cursor lies from the anchor, not on the steps taken.
 */
#include "gui/Slider.h"

#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"
#include "gui/Frame.h"
#include "gui/ValueListener.h"
#include "gui/platform/WindowSystem.h"

Slider::Slider(const Rect& size, ValueListener* listener, std::int32_t tag, std::int32_t minPosition,
               std::int32_t maxPosition, Bitmap* handle, Bitmap* background, const Point& offset, std::int32_t style)
    : Control(size, listener, tag, background), offset(offset), handle(handle), handleTravel(maxPosition - minPosition),
      style(style), minPositionFromTop(minPosition - size.top), sliderWidth(size.width()), sliderHeight(size.height()) {
    if (handle != nullptr) {
        handle->addReference();
        // Without a handle bitmap the handle stays 1 x 1.
        handleWidth = handle->width;
        handleHeight = handle->height;
    }
}

Slider::~Slider() {
    if (handle != nullptr) {
        handle->dropReference();
    }
}

// Only clears the dirty flag; the slider paints nothing.
void Slider::draw(DrawingContext*) { setDirty(false); }

void Slider::mouse(DrawingContext* context, Point& where) {
    if (!mouseEnabled) {
        return;
    }
    // Decided by the press itself: the modifiers held with it, even if let go since.
    std::int32_t buttons = context->getEventButtons();
    // 17 is the primary button plus control and nothing else; with shift as well (25) the press
    // falls through to a drag because bit 1 is set.
    if (buttons == 17) {
        value = getDefaultValue();
        if (isDirty() && listener != nullptr) {
            listener->valueChanged(context, this);
        }
        return;
    }
    if ((buttons & 1) == 0) {
        return;
    }
    std::int32_t top = size.top + handleOffset.v;
    std::int32_t anchor;
    if (grabAnywhere) {
        // The anchor sits at the handle's middle row: top 10 and a 20-pixel handle give 19.
        anchor = top + handleHeight / 2 - 1;
    } else {
        // With style bit 0x8 or 0x20 the position follows the value directly, otherwise it is
        // flipped. Value 0.25, top 10 and travel 100 put the handle top at 85; a press at v 90
        // gives anchor 15.
        float position = (style & (0x8 | 0x20)) != 0 ? value : 1.0f - value;
        std::int32_t handleTop = top + std::int32_t(position * float(handleTravel));
        std::int32_t handleLeft = size.left + handleOffset.h;
        Rect handleRect(handleLeft, handleTop, handleLeft + handleWidth, handleTop + handleHeight);
        if (!handleRect.contains(where)) {
            return;
        }
        anchor = top + (where.v - handleTop);
    }
    float startValue = value;
    if (frame != nullptr) {
        frame->beginEdit(tag);
        frame->setFocusView(this);
    }
    Point savedCursor;
    bool first = true;
    while (true) {
        if (first) {
            // The cursor is hidden on the first pass and put back where it was at the end.
            savedCursor = platform::cursorScreenPosition();
            platform::showCursor(false);
            first = false;
        }
        if ((context->getButtonState() & 1) == 0) {
            break;
        }
        double target = 1.0 - double(where.v - anchor) / double(handleTravel);
        // Example: travel 100, scale 100, start 0.5; at the anchor the target is 1 and the value
        // 0.505, and each pixel lower takes off 0.0001.
        value = float(double(startValue) + (target - double(startValue)) / double(dragScale));
        clampValue();
        // The listener hears only when the control reports itself dirty.
        if (isDirty() && listener != nullptr) {
            listener->valueChanged(context, this);
        }
        context->getCursorPoint(where);
        pumpIdle();
    }
    platform::setCursorScreenPosition(savedCursor);
    platform::showCursor(true);
    if (frame != nullptr) {
        frame->endEdit(tag);
    }
}

void Slider::setGrabAnywhere(bool value) { grabAnywhere = value; }
bool Slider::getGrabAnywhere() { return grabAnywhere; }
void Slider::setHandleOffset(const Point& newOffset) { handleOffset = newOffset; }

void Slider::setHandle(Bitmap* bitmap) {
    // Taking the new reference before dropping the old one keeps a bitmap alive when it is set
    // again.
    if (bitmap != nullptr) {
        bitmap->addReference();
    }
    if (handle != nullptr) {
        handle->dropReference();
    }
    handle = bitmap;
    handleWidth = bitmap != nullptr ? bitmap->width : 1;
    handleHeight = bitmap != nullptr ? bitmap->height : 1;
}

Bitmap* Slider::getHandle() { return handle; }
void Slider::setDragScale(float scale) { dragScale = scale; }
float Slider::getDragScale() { return dragScale; }
