// A two-state switch showing one of two images stacked in its background
// bitmap: "off" (value 0) at the top, "on" imageHeight pixels below.
#pragma once

#include <cstdint>

#include "gui/Control.h"

class ToggleButton : public Control {
  public:
    ToggleButton(const Rect& size, ValueListener* listener, std::int32_t tag, std::int32_t imageHeight,
                 Bitmap* background, const Point& offset = Point());

    void draw(DrawingContext* context) override;
    // A quick click toggles; a held button tracks the pointer, showing the
    // toggled state only while it is over the button, and the state under
    // the pointer at release stands (releasing outside cancels).
    void mouse(DrawingContext* context, Point& where) override;

  protected:
    Point offset;
    std::int32_t imageHeight;
    float lastValue = 0.0f;
};
