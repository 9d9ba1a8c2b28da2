// A Slider marked vertical (style bit 0x2); it behaves like any Slider.
#pragma once

#include "gui/Slider.h"

class VerticalSlider : public Slider {
  public:
    VerticalSlider(const Rect& size, ValueListener* listener, std::int32_t tag, std::int32_t minPosition,
                   std::int32_t maxPosition, Bitmap* handle, Bitmap* background, const Point& offset = Point(),
                   std::int32_t style = 0)
        : Slider(size, listener, tag, minPosition, maxPosition, handle, background, offset, style | 0x2) {}
};
