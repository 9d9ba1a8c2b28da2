// Proves the drawing context's font-table rules, text placement and button
// state on the software backend.
#include <gtest/gtest.h>

#include <cstring>

#include "SoftwareFixture.h"
#include "gui/DrawingContext.h"
#include "gui/platform/Surface.h"
#include "support/TestSurface.h"

namespace {

// Checks the drawing context against a software canvas. setFont is run over a table of ids, sizes
// and styles, and the font actually selected on the device is read back. drawString is judged by
// the bounding box of its ink for alignment, vertical centring and clipping, and by its pixels for
// the opaque fill and null text. A fixture with headless input checks the button-state bits with
// swapped buttons, and the window-relative cursor point and clip rectangle.
struct FontCase {
    std::int32_t id, size, style;
    const char* face;
    std::int32_t height, weight;
    bool italic, decorative;
};

class SetFont : public ::testing::TestWithParam<FontCase> {};

TEST_P(SetFont, FollowsTheFontTable) {
    const FontCase& c = GetParam();
    Canvas canvas(4, 4, white);
    DrawingContext context(nullptr, canvas.device(), nullptr);
    context.setFont(c.id, c.size, c.style);
    // The font is read from the device, so the check covers what the platform really selected.
    FontHandle font = raster::selectedFont(canvas.device());
    FontDescription d = raster::fontDescription(font);
    EXPECT_STREQ(d.face, c.face);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.weight, c.weight);
    EXPECT_EQ(d.italic, c.italic);
    EXPECT_EQ(d.decorative, c.decorative);
    // Ids outside 0..7 are reported as 0, and the size is the positive form of the platform's
    // negative height.
    EXPECT_EQ(context.getFontId(), c.id < 0 || c.id > 7 ? 0 : c.id);
    EXPECT_EQ(context.getFontSize(), -c.height);
}

// An id of 9 or -1 both land on font 0 at 12 pixels; id 7 with style 1 gives the decorative Symbol
// face at 13; size 20 with style 2 gives a 20-pixel italic at normal weight; id 6 with style 4
// gives 9 pixels at normal weight.
INSTANTIATE_TEST_SUITE_P(Rules, SetFont,
                         ::testing::Values(FontCase{9, 0, 0, "Arial", -12, 700, false, false}, // id 0, always bold
                                           FontCase{-1, 0, 0, "Arial", -12, 700, false, false},
                                           FontCase{7, 0, 1, "Symbol", -13, 700, false, true},
                                           FontCase{3, 20, 2, "Arial", -20, 400, true, false},
                                           FontCase{6, 0, 4, "Arial", -9, 400, false, false}));

// The ink's bounding box of a canvas painted on white.
Rect inkBox(const Canvas& canvas) {
    // The box starts inverted, with left at the width and right at -1, so the first ink pixel sets
    // all four edges; a canvas with no ink keeps right at -1, which callers test for.
    Rect box(canvas.width(), canvas.height(), -1, -1);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // 0xFFFFFF is the white the canvas was filled with; any other value counts as ink.
            if (canvas.at(x, y) != 0xFFFFFFu) {
                box =
                    Rect(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y));
            }
        }
    }
    return box;
}

// The caller owns the returned canvas; the context is gone before return, so only its pixels
// remain.
Canvas* drawText(const char* text, const Rect& area, std::int32_t alignment, bool opaque = false) {
    auto* canvas = new Canvas(80, 30, white);
    DrawingContext context(nullptr, canvas->device(), nullptr);
    context.setFont(normalFont, 0, 0);
    context.setFontColor(black);
    context.setFillColor(yellow);
    context.drawString(text, area, opaque, alignment);
    return canvas;
}

bool samePixels(const Canvas& a, const Canvas& b) {
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.at(x, y) != b.at(x, y)) {
                return false;
            }
        }
    }
    return true;
}

TEST(DrawString, AlignsOnOneCentredLine) {
    const Rect area(10, 4, 70, 26);
    std::unique_ptr<Canvas> left(drawText("HIH", area, 0));
    std::unique_ptr<Canvas> other(drawText("HIH", area, 3));
    std::unique_ptr<Canvas> centre(drawText("HIH", area, 1));
    std::unique_ptr<Canvas> right(drawText("HIH", area, 2));
    // Any unknown alignment is left alignment.
    EXPECT_TRUE(samePixels(*left, *other));
    Rect l = inkBox(*left), c = inkBox(*centre), r = inkBox(*right);
    // Guards that some ink exists before any edge is compared.
    ASSERT_GE(l.right, 0);
    // "H" has about one pixel of side bearing at 12 pixels; left text starts
    // one pixel further in than the rectangle's edge.
    EXPECT_GE(l.left, area.left + 1);
    EXPECT_LE(l.left, area.left + 3);
    EXPECT_LE(r.right, area.right - 1);
    EXPECT_GE(r.right, area.right - 3);
    EXPECT_NEAR((c.left + c.right) / 2.0, (area.left + area.right) / 2.0, 1.5);
    // Same line in all three: vertically centred.
    EXPECT_EQ(l.top, c.top);
    EXPECT_EQ(l.top, r.top);
    // The area runs from row 4 to 26, so its centre is row 15; the ink's middle must be within 2.5
    // of it.
    EXPECT_NEAR((l.top + l.bottom) / 2.0, (area.top + area.bottom) / 2.0, 2.5);
    // Left text is the platform's left-aligned text moved one pixel right.
    Canvas raw(80, 30, white);
    {
        DrawingContext context(nullptr, raw.device(), nullptr);
        context.setFont(normalFont, 0, 0);
        context.setFontColor(black);
        // Same font and colour, but the platform call gets the rectangle already shifted one pixel
        // right, so equal pixels prove left text adds only that shift.
        platform::drawText(raw.device(), "HIH", Rect(area.left + 1, area.top, area.right, area.bottom), 0);
    }
    EXPECT_TRUE(samePixels(*left, raw));
}

TEST(DrawString, OpaqueUsesTheFillColourAndNullTextDrawsNothing) {
    std::unique_ptr<Canvas> transparent(drawText("HIH", Rect(10, 4, 70, 26), 1, false));
    std::unique_ptr<Canvas> opaque(drawText("HIH", Rect(10, 4, 70, 26), 1, true));
    std::unique_ptr<Canvas> none(drawText(nullptr, Rect(10, 4, 70, 26), 1, true));
    int yellowPixels = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            // Opaque text fills its rectangle in the fill colour; transparent text must show that
            // colour nowhere, and null text leaves every pixel white even with opaque set.
            yellowPixels += opaque->at(x, y) == yellow.platformValue() ? 1 : 0;
            EXPECT_NE(transparent->at(x, y), yellow.platformValue());
            EXPECT_EQ(none->at(x, y), 0xFFFFFFu);
        }
    }
    // More than 50 yellow pixels shows a filled background, not a stray pixel.
    EXPECT_GT(yellowPixels, 50);
}

TEST(DrawString, TextIsClippedToItsRectangle) {
    // Ten W's cannot fit in 20 pixels, so only clipping keeps the ink inside columns 20..39 and
    // rows 10..19.
    std::unique_ptr<Canvas> canvas(drawText("WWWWWWWWWW", Rect(20, 10, 40, 20), 1));
    Rect box = inkBox(*canvas);
    EXPECT_GE(box.left, 20);
    EXPECT_LT(box.right, 40);
    EXPECT_GE(box.top, 10);
    EXPECT_LT(box.bottom, 20);
}

class ButtonState : public SoftwareFixture {};

TEST_F(ButtonState, ReportsButtonsAndModifiersWithTheSwapApplied) {
    headless::input().buttonsSwapped = true;
    openFrame(); // the first frame reads the setting
    ASSERT_TRUE(Frame::areButtonsSwapped());
    DrawingContext context(frame, nullptr, frame->getWindow());
    headless::input().right = true;
    // With buttons swapped, the physical right button reports bit 1.
    EXPECT_EQ(context.getButtonState(), 1);
    headless::input().right = false;
    headless::input().left = true;
    headless::input().control = true;
    headless::input().alt = true;
    // The physical left button, swapped, gives 4; control and alt held add 16 and 32 between them.
    EXPECT_EQ(context.getButtonState(), 4 | 16 | 32);
    headless::input().left = false;
    headless::input().middle = true;
    headless::input().shift = true;
    // Middle is 2 and shift 8; control and alt are still held, so 16 and 32 remain.
    EXPECT_EQ(context.getButtonState(), 2 | 8 | 16 | 32);
}

TEST_F(ButtonState, CursorPointIsRelativeToTheWindow) {
    openFrame();
    DrawingContext context(frame, nullptr, frame->getWindow());
    headless::input().cursor = Point(105, 357); // host window at (100, 50)
    Point where;
    context.getCursorPoint(where);
    // The screen point less the host origin: 105 - 100 and 357 - 50.
    EXPECT_EQ(where, Point(5, 307));
    DrawingContext windowless(nullptr, nullptr, nullptr);
    windowless.getCursorPoint(where);
    // With no window the screen point comes back unchanged, and the clip rectangle is 1000 by 1000
    // instead of the frame's 200 by 100.
    EXPECT_EQ(where, Point(105, 357));
    EXPECT_EQ(windowless.getClipRect(), Rect(0, 0, 1000, 1000));
    EXPECT_EQ(context.getClipRect(), Rect(0, 0, 200, 100));
}

} // namespace
