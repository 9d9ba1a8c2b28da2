// Told when a control's value changes (the editor implements it).
#pragma once

class Control;
class DrawingContext;

class ValueListener {
  public:
    virtual ~ValueListener() = default;
    // Window thread, with the context the mouse event came with.
    virtual void valueChanged(DrawingContext* context, Control* control) = 0;
};
