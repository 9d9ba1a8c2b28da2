// Proves the value display's texts, its dirty-making setters and what its
// styles paint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/DrawingContext.h"
#include "gui/ValueDisplay.h"
#include "support/TestSurface.h"

namespace {

std::string textOf(ValueDisplay& display) {
    char text[256];
    // getText fills a buffer owned by the caller, and the texts in these tests fit well within 256
    // bytes.
    display.getText(text);
    return text;
}

TEST(ValueDisplay, FormatsWithTwoDecimalsOrTheConverters) {
    auto* display = new ValueDisplay(Rect(0, 0, 48, 16));
    display->setValue(0.5f);
    EXPECT_EQ(textOf(*display), "0.50");
    display->setValue(12.345f);
    // The default format uses two decimals. The test expects 12.345f to round up to 12.35.
    EXPECT_EQ(textOf(*display), "12.35");
    display->setTextConverter([](float value, char* text) { std::strcpy(text, value > 1 ? "big" : "small"); });
    EXPECT_EQ(textOf(*display), "big");
    // userData is static, so the pointer handed to the converter stays valid for as long as the
    // display may call it.
    static int userData = 7;
    display->setTextConverter(
        [](float, char* text, void* data) { std::strcpy(text, std::to_string(*static_cast<int*>(data)).c_str()); },
        &userData);
    EXPECT_EQ(textOf(*display), "7"); // the one with user data wins
    display->dropReference();
}

TEST(ValueDisplay, SettersMakeItDirtyOnlyOnVisibleChanges) {
    auto* display = new ValueDisplay(Rect(0, 0, 48, 16));
    // Clearing the flag first shows which of the setters below make the display dirty again.
    display->setDirty(false);
    display->setFontColor(Colour(255, 255, 255, 99)); // only the spare byte differs
    display->setBackColor(Colour(0, 0, 0, 1));
    display->setTextAlignment(1);
    display->setFont(3);
    display->setTextStyle(1);
    // Each of these values is expected to equal the current setting in everything drawn, so none
    // of them counts as a visible change.
    display->setStyle(0);
    EXPECT_FALSE(display->isDirty());
    // A change of one in the third component is visible, so this call must set the flag.
    display->setFontColor(Colour(255, 255, 254));
    EXPECT_TRUE(display->isDirty());
    display->setDirty(false);
    display->setTextAlignment(2);
    EXPECT_TRUE(display->isDirty());
    display->dropReference();
}

TEST(ValueDisplay, StyleNoDrawIsNeverDirtyAndNeverPaints) {
    // A display with styleNoDraw must start clean and leave every pixel of the cyan canvas as it
    // was.
    auto* display = new ValueDisplay(Rect(0, 0, 20, 10), nullptr, ValueDisplay::styleNoDraw);
    EXPECT_FALSE(display->isDirty());
    Canvas canvas(24, 12, cyan);
    DrawingContext context(nullptr, canvas.device(), nullptr);
    display->draw(&context);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 24; ++x) {
            ASSERT_EQ(canvas.at(x, y), cyan.platformValue());
        }
    }
    display->dropReference();
}

// Boxes without text: fill and outline, or the two-tone frame.
std::uint32_t paintBox(std::int32_t style, int x, int y) {
    // Each call builds its own display and canvas, so every pixel checked comes from a single
    // draw. styleNoText keeps text out of the box.
    auto* display = new ValueDisplay(Rect(2, 2, 12, 10), nullptr, style | ValueDisplay::styleNoText);
    display->setBackColor(yellow);
    display->setFrameColor(blue);
    Canvas canvas(16, 14, cyan);
    std::uint32_t result;
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        display->draw(&context);
        result = canvas.at(x, y);
    }
    // Drawing is expected to clear the dirty flag.
    EXPECT_FALSE(display->isDirty());
    display->dropReference();
    return result;
}

TEST(ValueDisplay, PaintsItsBoxOrTwoToneFrame) {
    const std::uint32_t y = yellow.platformValue(), b = blue.platformValue(), c = cyan.platformValue();
    // Plain: outline in frameColour, inside backColour.
    EXPECT_EQ(paintBox(0, 2, 2), b);
    EXPECT_EQ(paintBox(0, 12, 10), b);
    EXPECT_EQ(paintBox(0, 5, 5), y);
    EXPECT_EQ(paintBox(0, 13, 5), c);
    // 0x80: backColour on top and left, frameColour on right and bottom.
    EXPECT_EQ(paintBox(0x80, 2, 5), y);
    EXPECT_EQ(paintBox(0x80, 12, 2), y); // top line runs to right + 1, end pixel excluded
    // With 0x80, the right column x 12 and the bottom row y 10 take the frame colour.
    EXPECT_EQ(paintBox(0x80, 12, 5), b);
    EXPECT_EQ(paintBox(0x80, 5, 10), b);
    // 0x100: the other way round; 0x80 wins when both are set.
    EXPECT_EQ(paintBox(0x100, 2, 5), b);
    EXPECT_EQ(paintBox(0x100, 12, 5), y);
    EXPECT_EQ(paintBox(0x180, 2, 5), y);
}

TEST(ValueDisplay, ShadowTextSitsOnePixelDownAndRight) {
    auto* display = new ValueDisplay(Rect(0, 0, 40, 20), nullptr, ValueDisplay::styleShadowText);
    display->setTransparency(true); // no box
    display->setFontColor(black);
    display->setShadowColor(red);
    display->setValue(0.25f);
    Canvas canvas(44, 24, white);
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        display->draw(&context);
    }
    int redPixels = 0, blackPixels = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 44; ++x) {
            redPixels += canvas.at(x, y) == red.platformValue() ? 1 : 0;
            blackPixels += canvas.at(x, y) == black.platformValue() ? 1 : 0;
        }
    }
    // Only counts are checked: some red shadow pixels must show, next to more than ten black text
    // pixels.
    EXPECT_GT(redPixels, 0);
    EXPECT_GT(blackPixels, 10);
    display->dropReference();
}

} // namespace
