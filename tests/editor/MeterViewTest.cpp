// Proves the meters: level to unlit rows, the exact pixels of both bars, and
// that meters switched off show the empty panel once and then draw nothing.
#include "EditorFixture.h"

#include "editor/MeterView.h"
#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"

namespace {

// Lit bar interior: for a bar starting at column bodyLeft, columns bodyLeft to bodyLeft+4 take
// this colour.
const std::uint32_t body = Colour(255, 0, 102).platformValue();
// Last two columns of each lit bar, bodyLeft+5 and bodyLeft+6.
const std::uint32_t edge = Colour(217, 0, 87).platformValue();

// By the cases, each halving of the level unlights 15 more rows; levels of 1 or more light all 100
// rows, and zero or negative levels light none.
TEST(MeterViewRows, LevelToUnlitRows) {
    const struct {
        float x;
        int rows;
    } cases[] = {{1.0f, 0},    {2.0f, 0},    {0.25f, 30}, {0.1f, 49},  {0.5f, 15},
                 {0.125f, 45}, {0.01f, 100}, {0.0f, 100}, {-1.0f, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(MeterView::unlitRows(c.x), c.rows) << "x = " << c.x;
    }
}

class MeterViewTest : public EditorFixture {
  protected:
    void SetUp() override {
        EditorFixture::SetUp();
        openFrame();
        // A 34 x 110 view at window point (342, 50), the same size as the panel bitmap, so panel
        // coordinates map one to one.
        view = new MeterView(Rect(342, 50, 376, 160), nullptr, &effect);
        frame->addView(view);
        headless::paintPending();
        panel = new Bitmap(10003);
    }
    void TearDown() override {
        panel->dropReference();
        EditorFixture::TearDown();
    }
    std::uint32_t window(int panelX, int panelY) { return pixel(frame->getWindow(), 342 + panelX, 50 + panelY); }
    std::uint32_t clean(int panelX, int panelY) { return headless::pixelsOf(panel->getImage()).at(panelX, panelY); }

    MeterView* view = nullptr;
    Bitmap* panel = nullptr;
};

TEST_F(MeterViewTest, BarsPaintExactlyTheTroughInteriors) {
    ASSERT_EQ(panel->width, 34);
    ASSERT_EQ(panel->height, 110);
    const struct {
        float left, right;
        int hLeft, hRight;
    } cases[] = {{1.0f, 0.25f, 0, 30}, {0.1f, 0.5f, 49, 15}, {0.01f, 2.0f, 100, 0}, {0.125f, 0.0f, 45, 100}};
    for (const auto& c : cases) {
        effect.meterLeft = c.left;
        effect.meterRight = c.right;
        view->redraw();
        for (int y = 0; y < 110; ++y) {
            for (int x = 0; x < 34; ++x) {
                std::uint32_t expected = clean(x, y);
                const int h = x < 17 ? c.hLeft : c.hRight;
                const int bodyLeft = x < 17 ? 6 : 21;
                // Rows h+5 to 104 are lit, so h = 100 lights nothing; for example, level 0.25
                // gives h = 30 and lights rows 35 to 104 of that bar.
                if (y >= h + 5 && y <= 104 && x >= bodyLeft && x <= bodyLeft + 6) {
                    expected = x <= bodyLeft + 4 ? body : edge;
                }
                ASSERT_EQ(window(x, y), expected)
                    << "left " << c.left << " right " << c.right << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(MeterViewTest, OffShowsTheEmptyPanelOnce) {
    effect.meterLeft = 1.0f;
    effect.meterRight = 1.0f;
    view->redraw();
    ASSERT_EQ(window(8, 50), body);

    // Any nonzero meters parameter switches the meters off.
    effect.parameters[3] = 1.0f;
    view->redraw();
    for (int y = 0; y < 110; ++y) {
        for (int x = 0; x < 34; ++x) {
            ASSERT_EQ(window(x, y), clean(x, y)) << x << "," << y;
        }
    }
    // Mark the window; a second draw while off must leave the mark alone.
    markWindow(frame, Rect(349, 99, 352, 102)); // window pixels 350-351 x 100-101
    view->redraw();
    // Still green: the second draw while off painted nothing.
    EXPECT_EQ(window(8, 50), green.platformValue());

    // Switched on again, the bars come back at the next draw.
    effect.parameters[3] = 0.0f;
    view->redraw();
    EXPECT_EQ(window(8, 50), body);
}

} // namespace
