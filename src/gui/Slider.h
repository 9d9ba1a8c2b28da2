// Changes a value by a vertical mouse drag with the cursor hidden. Paints
// nothing itself (a display underneath shows the value). Larger values lie
// higher up; each pixel moves the value 1 / (handleTravel * dragScale) of
// the range.
#pragma once

#include <cstdint>

#include "gui/Control.h"

class Slider : public Control {
  public:
    Slider(const Rect& size, ValueListener* listener, std::int32_t tag, std::int32_t minPosition,
           std::int32_t maxPosition, Bitmap* handle, Bitmap* background, const Point& offset = Point(),
           std::int32_t style = 0);
    ~Slider() override;

    void draw(DrawingContext* context) override;
    // Control + primary button resets to the default value; the primary
    // button alone drags, bracketed by begin/end of edit.
    void mouse(DrawingContext* context, Point& where) override;

    virtual void setGrabAnywhere(bool value);
    virtual bool getGrabAnywhere();
    virtual void setHandleOffset(const Point& newOffset);
    virtual void setHandle(Bitmap* bitmap);
    virtual Bitmap* getHandle();
    virtual void setDragScale(float scale);
    virtual float getDragScale();

    std::int32_t getHandleTravel() const { return handleTravel; }
    std::int32_t getStyle() const { return style; }

  protected:
    Point offset;
    Point handleOffset;
    Bitmap* handle = nullptr;
    std::int32_t handleWidth = 1;
    std::int32_t handleHeight = 1;
    std::int32_t handleTravel;
    std::int32_t style;
    std::int32_t minPositionFromTop;
    std::int32_t sliderWidth;
    std::int32_t sliderHeight;
    float dragScale = 100.0f;
    bool grabAnywhere = true;
};
