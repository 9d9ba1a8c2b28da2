// The drawing state for one event (one paint, one button press, one redraw):
// wraps a platform device context, owns the pen, brush and font it selected
// and puts the previous ones back when it ends. Every coordinate passed in is
// shifted by `offset`. Window thread only; must not outlive its device.
#pragma once

#include <cstdint>

#include "gui/Colour.h"
#include "gui/FontTable.h"
#include "gui/PlatformHandles.h"
#include "gui/Point.h"
#include "gui/Rect.h"

class Frame;

class DrawingContext {
  public:
    // Any argument may be null. Without a device context no pen, brush or
    // text state is set up (MemoryContext sets its own device up later).
    DrawingContext(Frame* frame, DeviceHandle deviceContext, WindowHandle window);
    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;
    virtual ~DrawingContext();

    void moveTo(const Point& p);
    // The end pixel is not drawn.
    void lineTo(const Point& p);
    void frameRect(const Rect& r);
    // Fills columns left + 1 .. right - 1 and rows top + 1 .. bottom - 1,
    // i.e. exactly inside what frameRect outlines. A pair that is reversed
    // after the +1 is swapped: the fill runs from the smaller value up to the
    // larger one, exclusive.
    void fillRect(const Rect& r);
    // One line, vertically centred; alignment 1 centre, 2 right, anything
    // else left with a 1-pixel inset. Opaque uses fillColour as background.
    void drawString(const char* text, const Rect& r, bool opaque = false, std::int32_t alignment = 1);

    void setFrameColor(const Colour& colour);
    void setLineStyle(std::int32_t style); // 0 solid, 1 dotted
    void setFillColor(const Colour& colour);
    void setFontColor(const Colour& colour);
    // Out-of-range ids become 0; size 0 takes the table's default size.
    void setFont(std::int32_t fontId, std::int32_t size = 0, std::int32_t textStyle = 0);
    void setLineWidth(std::int32_t width);
    void setOffset(const Point& newOffset) { offset = newOffset; }

    // Live button and modifier bits: 1 primary, 2 middle, 4 secondary,
    // 8 shift, 16 control, 32 alt; 1 is the primary button even when the
    // user swapped the buttons.
    std::int32_t getButtonState();
    // The buttons and modifiers (bits as getButtonState) that the button
    // press this context was built for carried, the pressed button included;
    // the live state for a context built for anything else. What a control
    // decides at the press comes from here: by the time it looks, a short
    // click may be over and the modifiers let go.
    void setEventButtons(std::int32_t buttons) { eventButtons = buttons; }
    std::int32_t getEventButtons() { return eventButtons >= 0 ? eventButtons : getButtonState(); }
    // Cursor position relative to the window's top-left corner at the
    // context's construction (screen position without a window).
    void getCursorPoint(Point& where);

    Frame* getFrame() const { return frame; }
    DeviceHandle getDevice() const { return deviceContext; }
    WindowHandle getWindow() const { return window; }
    const Point& getOffset() const { return offset; }
    const Rect& getClipRect() const { return clipRect; }
    std::int32_t getFontId() const { return fontId; }
    std::int32_t getFontSize() const { return fontSize; }
    const Colour& getFontColour() const { return fontColour; }
    const Colour& getFrameColour() const { return frameColour; }
    const Colour& getFillColour() const { return fillColour; }
    std::int32_t getLineStyle() const { return lineStyle; }
    std::int32_t getLineWidth() const { return lineWidth; }

  protected:
    void replacePen();

    Point windowOrigin;
    Point offset;
    DeviceHandle deviceContext;
    WindowHandle window;
    Frame* frame;
    std::int32_t fontSize = 0;
    std::int32_t fontId = 0;
    Colour fontColour;
    std::int32_t lineWidth = 1;
    Colour frameColour;
    Colour fillColour;
    std::int32_t lineStyle = 0;
    Rect clipRect;
    BrushHandle brush = nullptr;
    PenHandle pen = nullptr;
    FontHandle font = nullptr;
    BrushHandle savedBrush = nullptr;
    PenHandle savedPen = nullptr;
    FontHandle savedFont = nullptr;
    std::int32_t penStyle = 0;      // 0 solid, 1 dot
    std::int32_t eventButtons = -1; // none: not built for a press
};
