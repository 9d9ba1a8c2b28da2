/*
 * Shows a control value as text. draw formats the value with getText and hands it to paint. paint
 * draws the background bitmap or a filled box, then optional two-tone edges, then an optional
 * shadowed string. The appearance setters mark the view dirty only when the stored value changes,
 * and colours are compared by RGB alone. The converter, transparent-text and flag setters store
 * their value without marking the view dirty.
 */
#include "gui/ValueDisplay.h"

#include <cstdio>

#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"

ValueDisplay::ValueDisplay(const Rect& size, Bitmap* background, std::int32_t style)
    : Control(size, nullptr, 0, background), style(style) {
    // A display that never draws starts clean, so it never asks for a first paint.
    if ((style & styleNoDraw) != 0) {
        setDirty(false);
    }
}

void ValueDisplay::getText(char* text) {
    // If a converter writes nothing, the text stays empty and paint then draws no string.
    text[0] = '\0';
    // The converter with user data wins, whatever order the two were set in. With neither
    // converter, 0.5 becomes "0.50".
    if (convertWithData != nullptr) {
        convertWithData(value, text, userData);
    } else if (convert != nullptr) {
        convert(value, text);
    } else {
        std::snprintf(text, 256, "%2.2f", double(value));
    }
}

void ValueDisplay::draw(DrawingContext* context) {
    char text[256];
    getText(text);
    paint(context, text);
}

void ValueDisplay::paint(DrawingContext* context, const char* text) {
    // Cleared before any early return, so a styleNoDraw display also counts as painted.
    setDirty(false);
    if ((style & styleNoDraw) != 0) {
        return;
    }
    // Either two-tone bit selects edges instead of the plain frame.
    bool twoTone = (style & (styleTwoToneBackFirst | styleTwoToneFrameFirst)) != 0;
    if (background != nullptr) {
        if (transparent) {
            background->drawTransparent(context, size, backgroundOffset);
        } else {
            background->draw(context, size, backgroundOffset);
        }
    } else if (!transparent) {
        context->setFillColor(backColour);
        context->fillRect(size);
        if (!twoTone) {
            context->setFrameColor(frameColour);
            context->frameRect(size);
        }
    }
    // The edges are drawn even over a bitmap or a transparent view: top and left in one colour,
    // right and bottom in the other.
    if (twoTone) {
        bool backFirst = (style & styleTwoToneBackFirst) != 0;
        context->setFrameColor(backFirst ? backColour : frameColour);
        context->moveTo(Point(size.left, size.bottom));
        context->lineTo(Point(size.left, size.top));
        // Ends at right + 1 because lines leave out their end pixel, so the top edge covers column
        // right.
        context->lineTo(Point(size.right + 1, size.top));
        context->setFrameColor(backFirst ? frameColour : backColour);
        // Starts one row below the top, so the corner pixel keeps the first colour.
        context->moveTo(Point(size.right, size.top + 1));
        context->lineTo(Point(size.right, size.bottom));
        context->lineTo(Point(size.left, size.bottom));
    }
    if ((style & styleNoText) != 0 || text == nullptr || text[0] == '\0') {
        return;
    }
    context->setFont(fontId, 0, textStyle);
    if ((style & styleShadowText) != 0) {
        // Offset one pixel right and down and drawn first, so the main text lies over it.
        Rect shadow(size.left + 1, size.top + 1, size.right + 1, size.bottom + 1);
        context->setFontColor(shadowColour);
        // The opaque argument is the inverse of transparentText.
        context->drawString(text, shadow, !transparentText, textAlignment);
    }
    context->setFontColor(fontColour);
    context->drawString(text, size, !transparentText, textAlignment);
}

void ValueDisplay::setFont(std::int32_t newFontId) {
    if (newFontId != fontId) {
        fontId = newFontId;
        setDirty(true);
    }
}

void ValueDisplay::setFontColor(const Colour& colour) {
    // Measured before the assignment, so a change in alpha alone is stored without a repaint.
    bool changed = !colour.sameRgb(fontColour);
    fontColour = colour;
    if (changed) {
        setDirty(true);
    }
}

void ValueDisplay::setBackColor(const Colour& colour) {
    bool changed = !colour.sameRgb(backColour);
    backColour = colour;
    if (changed) {
        setDirty(true);
    }
}

void ValueDisplay::setFrameColor(const Colour& colour) {
    bool changed = !colour.sameRgb(frameColour);
    frameColour = colour;
    if (changed) {
        setDirty(true);
    }
}

void ValueDisplay::setShadowColor(const Colour& colour) {
    bool changed = !colour.sameRgb(shadowColour);
    shadowColour = colour;
    if (changed) {
        setDirty(true);
    }
}

void ValueDisplay::setTextAlignment(std::int32_t alignment) {
    if (alignment != textAlignment) {
        textAlignment = alignment;
        setDirty(true);
    }
}

void ValueDisplay::setTextConverter(TextConverterWithData function, void* data) {
    convertWithData = function;
    userData = data;
}

void ValueDisplay::setTextConverter(TextConverter function) { convert = function; }

void ValueDisplay::setStringConverter(StringConverter function) { stringConvert = function; }

void ValueDisplay::setStyle(std::int32_t newStyle) {
    if (newStyle != style) {
        style = newStyle;
        setDirty(true);
    }
}

void ValueDisplay::setTextStyle(std::int32_t newTextStyle) {
    if (newTextStyle != textStyle) {
        textStyle = newTextStyle;
        setDirty(true);
    }
}

// Not marked dirty: the change shows only at the next repaint.
void ValueDisplay::setTransparentText(bool value) { transparentText = value; }

void ValueDisplay::setFlag(std::uint8_t value) { flag = value; }
