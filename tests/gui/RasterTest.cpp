// Proves the pixels the drawing context and bitmaps produce, identically on
// every backend: fills inside outlines (reversed edges normalised), lines
// without end pixels, plain, partial and colour-keyed blits, and blits whose
// source block reaches outside the image.
#include <gtest/gtest.h>

#include <functional>

#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"
#include "gui/MemoryContext.h"
#include "gui/platform/Surface.h"
#include "support/TestSurface.h"

namespace {

// These expected values use the rgb packing below, with red in the low byte and blue in the third,
// so 0x0000FF is pure red and 0xFF0000 pure blue.
constexpr std::uint32_t whiteValue = 0xFFFFFF;
constexpr std::uint32_t redValue = 0x0000FF;
constexpr std::uint32_t blueValue = 0xFF0000;

// Packs a colour the way the canvas stores it: red in bits 0-7, green in 8-15 and blue in 16-23.
// For example, rgb(40, 40, 200) gives 0xC82828.
std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16); }

// The pictures of tests/gui/images (see make_images.py).
std::uint32_t twostate(int x, int y) {
    // The upper eight rows are red, with a black column at x 0, 8, 16 and so on. The lower rows
    // are blue, with black at x 4, 12, 20 and so on.
    if (y < 8) {
        return x % 8 == 0 ? 0 : rgb(200, 40, 40);
    }
    return x % 8 == 4 ? 0 : rgb(40, 40, 200);
}
std::uint32_t paletteImage(int x, int y) {
    // Black lies on every diagonal where x + y is a multiple of 4. These are the pixels a colour
    // key lets the background show through.
    if ((x + y) % 4 == 0) {
        return 0;
    }
    return x < 8 ? rgb(0, 160, 0) : rgb(255, 255, 0);
}

// Checks every pixel of the canvas against an expectation; reports the first few misses.
void expectCanvas(const Canvas& canvas, const std::function<std::uint32_t(int, int)>& expected) {
    // Every mismatch is counted, so the final expectation reports the total, but only the first
    // five are printed. Because && short-circuits, the counter grows only when a pixel differs.
    int misses = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.at(x, y) != expected(x, y) && ++misses <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << canvas.at(x, y) << " expected "
                              << expected(x, y);
            }
        }
    }
    EXPECT_EQ(misses, 0);
}

class Raster : public ::testing::Test {
  protected:
    // SetUpTestSuite runs once before the suite's first test, so prepareResources is called once
    // rather than per test, ahead of every Bitmap built from a resource number.
    static void SetUpTestSuite() { prepareResources(); }
};

// Pairs the rectangle given to fillRect with the block of pixels expected to turn red.
struct FillCase {
    Rect rect;
    Rect filled; // columns left..right-1, rows top..bottom-1
};

class FillRect : public Raster, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillRect, PaintsTheInteriorWithReversedPairsSwapped) {
    Canvas canvas(40, 40, white);
    {
        // The context lives in its own braces, so it is destroyed before any pixel is read. The
        // tests below follow the same pattern.
        DrawingContext context(nullptr, canvas.device(), nullptr);
        context.setFillColor(red);
        context.fillRect(GetParam().rect);
    }
    const Rect& f = GetParam().filled;
    expectCanvas(canvas, [&](int x, int y) {
        // The check is half-open. With Rect(10, 10, 20, 20) the red block is x and y 11..19, so a
        // normal fill leaves out its first row and first column.
        return x >= f.left && x < f.right && y >= f.top && y < f.bottom ? redValue : whiteValue;
    });
}

// For reversed pairs the expectation covers the whole span. Rect(12, 30, 11, 5) becomes columns
// 11..12 and rows 5..30. For left = right and top 29, bottom 30, the rows would run 30..29, which
// is empty.
INSTANTIATE_TEST_SUITE_P(Rectangles, FillRect,
                         ::testing::Values(FillCase{Rect(10, 10, 20, 20), Rect(11, 11, 20, 20)},
                                           // A meter's edge stripe: left beyond right, top below bottom.
                                           FillCase{Rect(12, 30, 11, 5), Rect(11, 5, 13, 31)},
                                           FillCase{Rect(25, 30, 21, 5), Rect(21, 5, 26, 31)},
                                           // A spectrum bar: left = right paints the single column x.
                                           FillCase{Rect(5, 10, 5, 30), Rect(5, 11, 6, 30)},
                                           // ...and nothing when its top reaches the bottom row.
                                           FillCase{Rect(5, 29, 5, 30), Rect(0, 0, 0, 0)}));

TEST_F(Raster, FrameRectOutlinesExactlyAroundFillRect) {
    Canvas canvas(20, 16, white);
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        context.setFillColor(red);
        context.fillRect(Rect(4, 4, 12, 10));
        context.setFrameColor(blue);
        context.frameRect(Rect(4, 4, 12, 10));
    }
    expectCanvas(canvas, [](int x, int y) {
        // The frame covers x 4..12 and y 4..10 inclusive, one column and one row past the fill's
        // right and bottom. The fill's interior, x 5..11 by y 5..9, stays red, so fill and frame
        // meet with no gap and no overlap.
        bool edge = ((x == 4 || x == 12) && y >= 4 && y <= 10) || ((y == 4 || y == 10) && x >= 4 && x <= 12);
        bool inside = x > 4 && x < 12 && y > 4 && y < 10;
        return edge ? blueValue : inside ? redValue : whiteValue;
    });
}

TEST_F(Raster, LinesLeaveOutTheirEndPixelAndFollowTheOffset) {
    Canvas canvas(20, 20, white);
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        context.setFrameColor(red);
        context.moveTo(Point(2, 2));
        context.lineTo(Point(10, 2)); // horizontal
        context.moveTo(Point(15, 3));
        context.lineTo(Point(15, 9)); // vertical
        context.moveTo(Point(2, 5));
        context.lineTo(Point(8, 11)); // diagonal
        context.setOffset(Point(1, 10));
        context.moveTo(Point(10, 5));
        context.lineTo(Point(16, 5)); // lands at (11..16, 15)
    }
    expectCanvas(canvas, [](int x, int y) {
        // Each line stops one pixel short of its end. (2,2)-(10,2) lights x 2..9, and the diagonal
        // (2,5)-(8,11) lights the six pixels where x - 2 equals y - 5. Offset (1,10) moves
        // (10,5)-(16,5) to x 11..16 on row 15.
        bool on = (y == 2 && x >= 2 && x < 10) || (x == 15 && y >= 3 && y < 9) || (x - 2 == y - 5 && x >= 2 && x < 8) ||
                  (y == 15 && x >= 11 && x < 17);
        return on ? redValue : whiteValue;
    });
}

TEST_F(Raster, DottedPenLeavesGapsAndNoEndPixel) {
    Canvas canvas(24, 4, white);
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        context.setFrameColor(red);
        context.setLineStyle(1);
        context.moveTo(Point(0, 1));
        context.lineTo(Point(20, 1));
    }
    // The dotted style is checked only loosely. The first pixel must be on, between 5 and 15 of
    // the 20 pixels must be on, and the end point x 20 must stay white.
    int on = 0;
    for (int x = 0; x < 20; ++x) {
        on += canvas.at(x, 1) == redValue ? 1 : 0;
    }
    EXPECT_EQ(canvas.at(0, 1), redValue);
    EXPECT_GT(on, 4);
    EXPECT_LT(on, 16);
    EXPECT_EQ(canvas.at(20, 1), whiteValue);
}

TEST_F(Raster, MemoryContextWithoutBitmapIsTwentySquareAndBlack) {
    Canvas canvas(30, 30, white);
    DrawingContext context(nullptr, canvas.device(), nullptr);
    MemoryContext memory(&context);
    // A MemoryContext without a bitmap is expected to be 20 x 20 and to start black. That black is
    // the 0 expected outside the red block.
    EXPECT_EQ(memory.getWidth(), 20);
    EXPECT_EQ(memory.getHeight(), 20);
    EXPECT_EQ(memory.getClipRect(), Rect(0, 0, 20, 20));
    memory.setFillColor(red);
    memory.fillRect(Rect(-1, -1, 5, 5)); // rows and columns 0..4 red
    // copyFrom writes into the window context through that context's offset, so the 20 x 20 block
    // lands at canvas x 2..21 and y 3..22.
    context.setOffset(Point(2, 3));
    memory.copyFrom(&context, Rect(0, 0, 20, 20), Point(0, 0));
    expectCanvas(canvas, [](int x, int y) {
        if (x < 2 || y < 3 || x >= 22 || y >= 23) {
            return whiteValue;
        }
        return x - 2 < 5 && y - 3 < 5 ? redValue : 0u;
    });
}

TEST_F(Raster, DrawCopiesTheLowerHalfOfATwoStateImage) {
    // Resource 10101 is the 48 x 16 two-state picture. Only its lower half, rows 8..15, is drawn,
    // so canvas row y shows image row y + 8.
    Bitmap* bitmap = new Bitmap(10101);
    ASSERT_EQ(bitmap->width, 48);
    ASSERT_EQ(bitmap->height, 16);
    Canvas canvas(48, 8, white);
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        bitmap->draw(&context, Rect(0, 0, 48, 8), Point(0, 8));
    }
    expectCanvas(canvas, [](int x, int y) { return twostate(x, y + 8); });
    bitmap->dropReference();
}

TEST_F(Raster, DrawCopiesOnlyThePartOfTheSourceBlockInsideTheImage) {
    Bitmap* bitmap = new Bitmap(10101);
    Canvas canvas(40, 24, white);
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        // 40 x 20 from (20, 4): only columns 20..47 and rows 4..15 exist.
        bitmap->draw(&context, Rect(0, 0, 40, 20), Point(20, 4));
        // Negative source: the block starts further right and lower.
        bitmap->draw(&context, Rect(30, 18, 40, 24), Point(-6, -2));
    }
    // First draw: the source block starts at (20, 4), but the image has only columns 20..47 and
    // rows 4..15, so only the canvas's top-left 28 x 12 changes. Second draw: source (-6, -2) into
    // destination (30, 18) puts image pixel (0, 0) at canvas (36, 20).
    expectCanvas(canvas, [](int x, int y) {
        if (x < 28 && y < 12) {
            return twostate(x + 20, y + 4);
        }
        if (x >= 36 && y >= 20) {
            return twostate(x - 36, y - 20);
        }
        return whiteValue;
    });
    bitmap->dropReference();
}

class ColourKey : public Raster, public ::testing::WithParamInterface<bool> {};

TEST_P(ColourKey, BlackPixelsLetTheBackgroundThrough) {
    // true selects the platform's one-step keyed blit and false the fallback with masks. The
    // instantiation below names the two runs after these methods.
    const Bitmap::KeyMethod method = GetParam() ? Bitmap::KeyMethod::platform : Bitmap::KeyMethod::masks;
    Bitmap* bitmap = new Bitmap(10102);
    ASSERT_EQ(bitmap->width, 16);
    Canvas canvas(24, 24, cyan);
    if (GetParam()) {
        // Both platforms have the one-step keyed blit (an empty block draws nothing).
        ASSERT_TRUE(platform::keyedBlit(canvas.device(), 0, 0, 0, 0, canvas.device(), 0, 0, 0));
    }
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        // With offset (2, 1), the 16 x 16 image drawn to (2, 3) lands at canvas (4, 4). The second
        // draw copies image block (12, 12) to (18, 0), which lands at canvas x 20..23, y 1..4.
        context.setOffset(Point(2, 1));
        bitmap->drawTransparent(&context, Rect(2, 3, 18, 19), Point(0, 0), method);
        // Part of the image only, from inside it.
        bitmap->drawTransparent(&context, Rect(18, 0, 22, 4), Point(12, 12), method);
    }
    const std::uint32_t cyanValue = cyan.platformValue();
    expectCanvas(canvas, [&](int x, int y) {
        std::uint32_t p = cyanValue;
        if (x >= 4 && x < 20 && y >= 4 && y < 20) {
            p = paletteImage(x - 4, y - 4);
        } else if (x >= 20 && x < 24 && y >= 1 && y < 5) {
            p = paletteImage(x - 20 + 12, y - 1 + 12);
        }
        // Black image pixels are keyed out, so wherever the picture is 0 the cyan background must
        // remain.
        return p == 0 ? cyanValue : p;
    });
    bitmap->dropReference();
}

INSTANTIATE_TEST_SUITE_P(EntryPointAndFallback, ColourKey, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TransparentBlt" : "ThreeBlits"; });

TEST_F(Raster, MissingResourceGivesAnEmptyBitmapThatDrawsNothing) {
    // Resource 4242 is expected to be missing. The bitmap then has zero size and no image, and
    // neither draw call may touch the white canvas.
    Bitmap* bitmap = new Bitmap(4242);
    EXPECT_EQ(bitmap->width, 0);
    EXPECT_EQ(bitmap->height, 0);
    EXPECT_EQ(bitmap->getImage(), nullptr);
    Canvas canvas(8, 8, white);
    {
        DrawingContext context(nullptr, canvas.device(), nullptr);
        bitmap->draw(&context, Rect(0, 0, 8, 8), Point(0, 0));
        bitmap->drawTransparent(&context, Rect(0, 0, 8, 8), Point(0, 0));
    }
    expectCanvas(canvas, [](int, int) { return whiteValue; });
    bitmap->dropReference();
}

} // namespace
