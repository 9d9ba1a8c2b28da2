/*
 * Wraps one device context for one event. The constructor records the device's pen, brush and
 * font, and the destructor puts them back before deleting the ones this object created. Every
 * drawing call adds offset to its coordinates. Pen, brush and font setters create the new handle,
 * select it, and only then delete the one it replaces, so no handle is deleted while selected.
 * Without a device, the setters only record values.
 */
#include "gui/DrawingContext.h"

#include <algorithm>

#include "gui/FontTable.h"
#include "gui/Frame.h"
#include "gui/platform/Surface.h"
#include "gui/platform/WindowSystem.h"

DrawingContext::DrawingContext(Frame* frame, DeviceHandle deviceContext, WindowHandle window)
    : deviceContext(deviceContext), window(window), frame(frame) {
    frameColour = white;
    fillColour = black;
    fontColour = white;
    if (frame != nullptr) {
        frame->getViewSize(clipRect);
    } else {
        clipRect = Rect(0, 0, 1000, 1000);
    }
    if (window != nullptr) {
        Rect screen = platform::windowScreenRect(window);
        // The window's screen position is taken once here; getCursorPoint subtracts it, so if the
        // window moves during the context's life, points stay relative to where it was.
        windowOrigin = Point(screen.left, screen.top);
    }
    if (deviceContext != nullptr) {
        savedBrush = platform::currentBrush(deviceContext);
        savedPen = platform::currentPen(deviceContext);
        savedFont = platform::currentFont(deviceContext);
        platform::setOpaqueBackground(deviceContext, false);
        // Each of these two builds a pen from frameColour, penStyle and lineWidth; the second
        // replaces the first.
        setFrameColor(frameColour);
        setLineStyle(lineStyle);
        setFillColor(fillColour);
        platform::setTextColour(deviceContext, fontColour.platformValue());
    }
}

DrawingContext::~DrawingContext() {
    if (deviceContext != nullptr) {
        // The recorded objects go back before the owned ones are deleted, so none of the deleted
        // handles is still selected in the device.
        if (savedBrush != nullptr) {
            platform::selectBrush(deviceContext, savedBrush);
        }
        if (savedPen != nullptr) {
            platform::selectPen(deviceContext, savedPen);
        }
        if (savedFont != nullptr) {
            platform::selectFont(deviceContext, savedFont);
        }
    }
    if (brush != nullptr) {
        platform::deleteBrush(brush);
    }
    if (pen != nullptr) {
        platform::deletePen(pen);
    }
    if (font != nullptr) {
        platform::deleteFont(font);
    }
}

void DrawingContext::moveTo(const Point& p) {
    if (deviceContext != nullptr) {
        platform::moveTo(deviceContext, p.h + offset.h, p.v + offset.v);
    }
}

void DrawingContext::lineTo(const Point& p) {
    if (deviceContext != nullptr) {
        platform::lineTo(deviceContext, p.h + offset.h, p.v + offset.v);
    }
}

void DrawingContext::frameRect(const Rect& r) {
    // lineTo leaves out its end pixel, which is the next segment's start, and the last segment
    // ends on the first point, so each outline pixel is drawn once.
    moveTo(Point(r.left, r.top));
    lineTo(Point(r.right, r.top));
    lineTo(Point(r.right, r.bottom));
    lineTo(Point(r.left, r.bottom));
    lineTo(Point(r.left, r.top));
}

void DrawingContext::fillRect(const Rect& r) {
    if (deviceContext == nullptr) {
        return;
    }
    // Platforms disagree about reversed rectangles, so the pairs are put in
    // order here; the meters and the spectrum bars depend on it.
    std::int32_t left = r.left + 1 + offset.h;
    std::int32_t top = r.top + 1 + offset.v;
    std::int32_t right = r.right + offset.h;
    std::int32_t bottom = r.bottom + offset.v;
    // Example: r = (10, 10, 20, 15) fills columns 11 to 19 and rows 11 to 14. With left 20 and
    // right 10, the +1 gives 21 and 10, which are swapped to 10 .. 21.
    Rect area(std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom));
    PenHandle previous = platform::selectPen(deviceContext, platform::nullPen());
    platform::fillRect(deviceContext, area, platform::currentBrush(deviceContext));
    platform::selectPen(deviceContext, previous);
}

void DrawingContext::drawString(const char* text, const Rect& r, bool opaque, std::int32_t alignment) {
    if (text == nullptr || deviceContext == nullptr) {
        return;
    }
    // The opaque background lasts only for this call; otherwise the context keeps the transparent
    // one set in the constructor.
    platform::setOpaqueBackground(deviceContext, opaque);
    Rect area = r;
    area.offset(offset.h, offset.v);
    if (alignment != 1 && alignment != 2) {
        area.left += 1;
        alignment = 0;
    }
    platform::drawText(deviceContext, text, area, alignment);
    platform::setOpaqueBackground(deviceContext, false);
}

void DrawingContext::replacePen() {
    PenHandle newPen = platform::createPen(penStyle == 1 ? platform::PenStyle::dot : platform::PenStyle::solid,
                                           lineWidth, frameColour.platformValue());
    // If pen creation fails, the old pen stays selected and owned; without a device the new pen is
    // deleted at once, so pen stays null.
    if (newPen == nullptr || deviceContext == nullptr) {
        if (newPen != nullptr) {
            platform::deletePen(newPen);
        }
        return;
    }
    platform::selectPen(deviceContext, newPen);
    if (pen != nullptr) {
        platform::deletePen(pen);
    }
    pen = newPen;
}

void DrawingContext::setFrameColor(const Colour& colour) {
    frameColour = colour;
    replacePen();
}

void DrawingContext::setLineStyle(std::int32_t style) {
    lineStyle = style;
    // lineStyle keeps the value given, while penStyle maps every value but 1 to solid.
    penStyle = style == 1 ? 1 : 0;
    replacePen();
}

void DrawingContext::setLineWidth(std::int32_t width) {
    lineWidth = width;
    replacePen();
}

void DrawingContext::setFillColor(const Colour& colour) {
    fillColour = colour;
    if (deviceContext == nullptr) {
        return;
    }
    // The background colour is set before the brush, so opaque text takes the new fill colour even
    // when the brush cannot be created.
    platform::setBackgroundColour(deviceContext, colour.platformValue());
    BrushHandle newBrush = platform::createSolidBrush(colour.platformValue());
    if (newBrush == nullptr) {
        return;
    }
    platform::selectBrush(deviceContext, newBrush);
    if (brush != nullptr) {
        platform::deleteBrush(brush);
    }
    brush = newBrush;
}

void DrawingContext::setFontColor(const Colour& colour) {
    fontColour = colour;
    if (deviceContext != nullptr) {
        platform::setTextColour(deviceContext, colour.platformValue());
    }
}

void DrawingContext::setFont(std::int32_t id, std::int32_t size, std::int32_t textStyle) {
    if (id < 0 || id >= fontCount) {
        id = 0;
    }
    // The default-size lookup uses the id after it was clamped above.
    if (size == 0) {
        size = fontTable[id].defaultSize;
    }
    fontId = id;
    fontSize = size;
    FontDescription description;
    description.height = -size;
    description.weight = (textStyle & textBold) != 0 ? 700 : 400;
    description.italic = (textStyle & textItalic) != 0;
    description.underline = (textStyle & textUnderline) != 0;
    description.face = fontTable[id].face;
    description.decorative = id == symbolFont;
    if (id == systemFont) {
        // The system font is always bold, whatever textStyle asks.
        description.weight = 700;
    }
    FontHandle newFont = platform::createFont(description);
    if (newFont == nullptr || deviceContext == nullptr) {
        if (newFont != nullptr) {
            platform::deleteFont(newFont);
        }
        return;
    }
    platform::selectFont(deviceContext, newFont);
    if (font != nullptr) {
        platform::deleteFont(font);
    }
    font = newFont;
}

std::int32_t DrawingContext::getButtonState() {
    std::uint32_t raw = platform::asyncKeyState();
    std::int32_t state = 0;
    bool swapped = Frame::areButtonsSwapped();
    if ((raw & platform::physicalLeft) != 0) {
        // Physical buttons are mapped to logical ones: with the buttons swapped, a pressed
        // physical left reports 4 and a physical right reports 1.
        state |= swapped ? 4 : 1;
    }
    if ((raw & platform::physicalRight) != 0) {
        state |= swapped ? 1 : 4;
    }
    if ((raw & platform::physicalMiddle) != 0) {
        state |= 2;
    }
    // Modifier bits are copied from raw in place, not remapped.
    state |= std::int32_t(raw & (platform::keyShift | platform::keyControl | platform::keyAlt));
    return state;
}

void DrawingContext::getCursorPoint(Point& where) {
    Point screen = platform::cursorScreenPosition();
    where = Point(screen.h - windowOrigin.h, screen.v - windowOrigin.v);
}
