// Shows a control value as text over a bitmap or a coloured box.
#pragma once

#include <cstdint>

#include "gui/Colour.h"
#include "gui/Control.h"

class ValueDisplay : public Control {
  public:
    // Write the text for a value into a buffer of 256 characters.
    using TextConverter = void (*)(float value, char* text);
    using TextConverterWithData = void (*)(float value, char* text, void* userData);
    using StringConverter = void (*)(char* text, float& value, void* userData);

    enum Style : std::int32_t {
        styleShadowText = 0x4,
        styleTwoToneBackFirst = 0x80,   // backColour on the top and left edges
        styleTwoToneFrameFirst = 0x100, // frameColour on the top and left edges
        styleNoText = 0x800,
        styleNoDraw = 0x1000,
    };

    ValueDisplay(const Rect& size, Bitmap* background = nullptr, std::int32_t style = 0);

    void draw(DrawingContext* context) override;

    virtual void setFont(std::int32_t newFontId);
    virtual void setFontColor(const Colour& colour);
    virtual void setBackColor(const Colour& colour);
    virtual void setFrameColor(const Colour& colour);
    virtual void setShadowColor(const Colour& colour);
    virtual void setTextAlignment(std::int32_t alignment);
    virtual void setTextConverter(TextConverterWithData function, void* data);
    virtual void setTextConverter(TextConverter function);
    virtual void setStringConverter(StringConverter function);
    virtual void setStyle(std::int32_t newStyle);
    virtual void setTextStyle(std::int32_t newTextStyle);
    virtual void setTransparentText(bool value);
    virtual void setFlag(std::uint8_t value);

    std::int32_t getStyle() const { return style; }
    std::int32_t getFontId() const { return fontId; }
    std::int32_t getTextStyle() const { return textStyle; }
    std::int32_t getTextAlignment() const { return textAlignment; }
    // The text draw() would show for the current value.
    void getText(char* text);

  protected:
    void paint(DrawingContext* context, const char* text);

    TextConverter convert = nullptr;
    TextConverterWithData convertWithData = nullptr;
    StringConverter stringConvert = nullptr;
    void* userData = nullptr;
    std::int32_t textAlignment = 1;
    std::int32_t style;
    std::int32_t fontId = 3;
    std::int32_t textStyle = 1;
    Colour fontColour = white;
    Colour backColour = black;
    Colour frameColour = black;
    Colour shadowColour = red;
    bool transparentText = true;
    std::uint8_t flag = 0;
};
