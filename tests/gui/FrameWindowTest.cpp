// Proves, on every backend, that a frame in a real window paints what the
// toolkit's calls say: one scene of fills (reversed ones included), outlines,
// lines, plain and colour-keyed blits and an off-screen copy is painted
// through the window's paint request, read back from the window and compared
// pixel by pixel (text excepted: fonts differ between systems). The capture
// is saved as scene-<backend> for side-by-side viewing.
#include <gtest/gtest.h>

#include <functional>

#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"
#include "gui/Frame.h"
#include "gui/FrameEditor.h"
#include "gui/MemoryContext.h"
#include "gui/View.h"
#include "support/TestSurface.h"

namespace {

// The scene is 160 by 100 pixels. Expected colours from rgb put red in the low byte, then green,
// then blue.
constexpr int sceneWidth = 160;
constexpr int sceneHeight = 100;
const Colour panel(90, 90, 110);
const Rect textArea(86, 58, 158, 98);

std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16); }

// Models the button bitmap: the top 8 rows are red with black every 8th column, and the lower rows
// blue with black at columns 4 mod 8.
std::uint32_t twostate(int x, int y) {
    if (y < 8) {
        return x % 8 == 0 ? 0 : rgb(200, 40, 40);
    }
    return x % 8 == 4 ? 0 : rgb(40, 40, 200);
}
// Models the keyed image: pixels where x+y is a multiple of 4 are 0, the key colour, which the
// transparent blit leaves as background; the rest are green left of column 8 and yellow from it.
std::uint32_t paletteImage(int x, int y) {
    if ((x + y) % 4 == 0) {
        return 0;
    }
    return x < 8 ? rgb(0, 160, 0) : rgb(255, 255, 0);
}

class SceneView : public View {
  public:
    SceneView() : View(Rect(0, 0, sceneWidth, sceneHeight)) {}
    void draw(DrawingContext* context) override {
        context->setFillColor(panel);
        // Fills paint inside their rectangle's edges, so starting at -1 covers row and column 0.
        context->fillRect(Rect(-1, -1, sceneWidth, sceneHeight));
        context->setFillColor(red);
        context->fillRect(Rect(9, 9, 39, 29));
        context->setFrameColor(blue);
        // The outline lies on the edges themselves: columns 9 and 39, rows 9 and 29.
        context->frameRect(Rect(9, 9, 39, 29));
        context->setFillColor(yellow);
        context->fillRect(Rect(52, 60, 50, 10)); // reversed: columns 50..52, rows 10..60
        context->setFrameColor(green);
        context->moveTo(Point(60, 5));
        context->lineTo(Point(150, 5));
        // lineTo leaves out the end point, so the model's lines stop at column 149, row 39 and, on
        // the diagonal, column 139.
        context->lineTo(Point(150, 40));
        context->moveTo(Point(120, 20));
        context->lineTo(Point(140, 40));
        Bitmap* buttons = new Bitmap(10101);
        // Drawn from source row 8, so the lower, blue half of the bitmap shows.
        buttons->draw(context, Rect(60, 10, 108, 18), Point(0, 8));
        buttons->dropReference();
        context->setFillColor(cyan);
        context->fillRect(Rect(58, 28, 80, 48));
        Bitmap* keyed = new Bitmap(10102);
        keyed->drawTransparent(context, Rect(60, 30, 76, 46), Point(0, 0));
        keyed->dropReference();
        MemoryContext offscreen(context);
        offscreen.setFillColor(magenta);
        offscreen.fillRect(Rect(4, 4, 12, 12));
        // The memory context is filled magenta in its own coordinates, then copied to columns
        // 10..29 and rows 60..79. The model expects magenta at offsets 5..11, past the one-pixel
        // fill inset, and 0 elsewhere.
        offscreen.copyFrom(context, Rect(10, 60, 30, 80), Point(0, 0));
        context->setFont(bigFont, 0, textBold);
        context->setFontColor(white);
        context->drawString("Orvanta", textArea, false, 1);
        View::draw(context);
    }
};

std::uint32_t expectedScene(int x, int y) {
    // The outline is tested before the red fill because it sits on the fill's border, and the
    // keyed image before the cyan fill beneath it.
    if ((x == 9 || x == 39) && y >= 9 && y <= 29) {
        return blue.platformValue();
    }
    if ((y == 9 || y == 29) && x >= 9 && x <= 39) {
        return blue.platformValue();
    }
    if (x >= 10 && x < 39 && y >= 10 && y < 29) {
        return red.platformValue();
    }
    if (x >= 50 && x < 53 && y >= 10 && y < 61) {
        return yellow.platformValue();
    }
    if ((y == 5 && x >= 60 && x < 150) || (x == 150 && y >= 5 && y < 40) ||
        (x - 120 == y - 20 && x >= 120 && x < 140)) {
        return green.platformValue();
    }
    if (x >= 60 && x < 108 && y >= 10 && y < 18) {
        return twostate(x - 60, y - 10 + 8);
    }
    if (x >= 60 && x < 76 && y >= 30 && y < 46) {
        std::uint32_t p = paletteImage(x - 60, y - 30);
        return p == 0 ? cyan.platformValue() : p;
    }
    if (x >= 59 && x < 80 && y >= 29 && y < 48) {
        return cyan.platformValue();
    }
    if (x >= 10 && x < 30 && y >= 60 && y < 80) {
        return x - 10 >= 5 && x - 10 < 12 && y - 60 >= 5 && y - 60 < 12 ? magenta.platformValue() : 0u;
    }
    return panel.platformValue();
}

struct NoEditor : FrameEditor {
    void pumpIdle() override {}
    void beginEdit(std::int32_t) override {}
    void endEdit(std::int32_t) override {}
};

TEST(FrameWindow, PaintsTheSceneIntoTheWindow) {
    prepareResources();
    WindowHandle host = createHostWindow(Rect(40, 40, 40 + 240, 40 + 160));
    ASSERT_NE(host, nullptr);
    NoEditor editor;
    Frame* frame = new Frame(Rect(0, 0, sceneWidth, sceneHeight), host, &editor);
    ASSERT_NE(frame->getWindow(), nullptr);
    frame->addView(new SceneView);
    // Processing pending messages runs the window's first paint, which draws the scene.
    processPendingMessages();
    EXPECT_FALSE(frame->isFirstPaintPending());
    std::vector<std::uint32_t> pixels = captureWindow(frame->getWindow(), sceneWidth, sceneHeight);
    saveCapture(pixels, sceneWidth, sceneHeight, std::string("scene-") + backendName());
    int misses = 0, textInk = 0;
    for (int y = 0; y < sceneHeight; ++y) {
        for (int x = 0; x < sceneWidth; ++x) {
            std::uint32_t actual = pixels[std::size_t(y) * sceneWidth + std::size_t(x)];
            if (textArea.contains(Point(x, y))) {
                // Inside the text area a pixel counts as ink when it differs from the panel
                // colour.
                textInk += actual != panel.platformValue() ? 1 : 0;
                continue;
            }
            // Only the first eight mismatches are reported, though all of them are counted.
            if (actual != expectedScene(x, y) && ++misses <= 8) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << actual << " expected "
                              << expectedScene(x, y);
            }
        }
    }
    EXPECT_EQ(misses, 0);
    EXPECT_GT(textInk, 20); // some text was drawn
    delete frame;
    destroyHostWindow(host);
}

} // namespace
