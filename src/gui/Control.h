// A view carrying a normalised value, a tag (the parameter it stands for) and
// a listener. A control is dirty whenever its value differs from the value it
// last drew, so setting a value is enough for the idle repaint to show it.
#pragma once

#include <cstdint>

#include "gui/View.h"

class Bitmap;
class ValueListener;

class Control : public View {
  public:
    Control(const Rect& size, ValueListener* listener, std::int32_t tag, Bitmap* background);
    ~Control() override;

    void draw(DrawingContext* context) override = 0;
    bool isDirty() override;
    // false: the current value counts as drawn; true: forces a redraw by
    // making oldValue differ from value.
    void setDirty(bool value = true) override;

    // Runs the editor's idle pump during mouse tracking.
    virtual void pumpIdle();
    virtual void setValue(float newValue);
    virtual float getValue();
    virtual void setMin(float newMin);
    virtual float getMin();
    virtual void setMax(float newMax);
    virtual float getMax();
    virtual void setOldValue(float newOldValue);
    virtual float getOldValue();
    virtual void setDefaultValue(float newDefault);
    virtual float getDefaultValue();
    virtual void setTag(std::int32_t newTag);
    virtual void setBackground(Bitmap* bitmap);
    virtual Bitmap* getBackground();
    virtual void setBackgroundOffset(const Point& newOffset);
    // Source offset = the view's own top-left corner.
    virtual void anchorBackgroundOffset();
    virtual void setWheelStep(float step);
    virtual float getWheelStep();
    virtual void clampValue();

    ValueListener* listener;
    std::int32_t tag;

  protected:
    float oldValue = 1.0f;
    float defaultValue = 0.5f;
    float value = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    float wheelStep = 0.1f;
    Bitmap* background = nullptr;
    Point backgroundOffset;
};
