// Proves the switch's click, its drag-out cancel, the listener calls while
// tracking, and which of its two images it draws.
#include <gtest/gtest.h>

#include <vector>

#include "SoftwareFixture.h"
#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"
#include "gui/ToggleButton.h"
#include "gui/ValueListener.h"

namespace {

inline std::uint32_t rgb(int r, int g, int b) {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16);
}

struct RecordingListener : ValueListener {
    std::vector<float> values;
    void valueChanged(DrawingContext* context, Control* control) override {
        values.push_back(control->getValue());
        control->update(context);
    }
};

class ToggleButtonTest : public SoftwareFixture {
  protected:
    void SetUp() override {
        SoftwareFixture::SetUp();
        openFrame();
        Bitmap* image = new Bitmap(10101); // 48 x 16: "off" above, "on" below
        button = new ToggleButton(Rect(10, 10, 58, 18), &listener, 4, 8, image);
        image->dropReference();
        frame->addView(button);
        headless::paintPending();
    }
    // Presses at a point and runs the script on every poll of the live
    // button state. Poll 1 is the switch's first look, right after the press.
    void press(const Point& where, std::function<void(std::uint32_t poll)> script) {
        headless::input().onPoll = [script] { script(headless::input().polls); };
        headless::input().polls = 0;
        headless::pressButton(frame->getWindow(), where);
        headless::input().onPoll = nullptr;
        headless::input().left = false;
    }
    ToggleButton* button = nullptr;
    RecordingListener listener;
};

TEST_F(ToggleButtonTest, ATapTogglesWithoutAnEditBracket) {
    // Released before the switch first looks: the press itself says it was the primary button.
    press(Point(20, 12), [](std::uint32_t) { headless::input().left = false; });
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_EQ(listener.values, std::vector<float>{1.0f});
    EXPECT_TRUE(editor.begun.empty());
    EXPECT_EQ(pixel(15, 12), rgb(40, 40, 200)); // the lower image now
}

TEST_F(ToggleButtonTest, HeldInsideTogglesDraggedOutsideCancels) {
    // Held for three passes inside, then released inside.
    press(Point(20, 12), [](std::uint32_t poll) { headless::input().left = poll < 4; });
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_EQ(editor.begun, std::vector<int>{4});
    EXPECT_EQ(editor.ended, std::vector<int>{4});
    EXPECT_EQ(listener.values, std::vector<float>{1.0f}); // only when it differs from what was drawn
    EXPECT_GE(editor.pumps, 2);

    listener.values.clear();
    // Press inside, drag to (100, 90) (outside), back inside, out again, release.
    press(Point(20, 12), [](std::uint32_t poll) {
        headless::InputState& s = headless::input();
        if (poll == 2) {
            s.cursor = Point(100 + 100, 50 + 90);
        } else if (poll == 3) {
            s.cursor = Point(100 + 58, 50 + 18); // inclusive corner
        } else if (poll == 4) {
            s.cursor = Point(100 + 59, 50 + 18);
        }
        s.left = poll < 6;
    });
    EXPECT_EQ(button->getValue(), 1.0f); // the value it had before
    EXPECT_EQ(listener.values, (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
}

TEST_F(ToggleButtonTest, AModifierChangeEndsTheDrag) {
    press(Point(20, 12), [](std::uint32_t poll) { headless::input().shift = poll >= 3; });
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_EQ(editor.ended, std::vector<int>{4});
    headless::input().shift = false;
}

TEST_F(ToggleButtonTest, MiddleOrSecondaryButtonAloneDoesNothing) {
    headless::pressButton(frame->getWindow(), Point(20, 12), 2);
    headless::input().middle = false;
    headless::pressButton(frame->getWindow(), Point(20, 12), 4);
    headless::input().right = false;
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_TRUE(listener.values.empty());
    EXPECT_TRUE(editor.begun.empty());
}

TEST_F(ToggleButtonTest, AnyNonZeroValueShowsTheOnImageAndClicksToZero) {
    button->setValue(0.7f);
    frame->updateAll();
    EXPECT_EQ(pixel(15, 12), rgb(40, 40, 200));
    EXPECT_EQ(pixel(10, 12), rgb(40, 40, 200));
    press(Point(20, 12), [](std::uint32_t) { headless::input().left = false; });
    EXPECT_EQ(button->getValue(), 0.0f);
    frame->updateAll();
    EXPECT_EQ(pixel(15, 12), rgb(200, 40, 40));
    EXPECT_EQ(pixel(10, 12), 0u);
}

TEST_F(ToggleButtonTest, TransparentButtonsKeyOutBlack) {
    Bitmap* image = new Bitmap(10101);
    auto* keyed = new ToggleButton(Rect(10, 40, 58, 48), nullptr, 3, 8, image);
    image->dropReference();
    keyed->setTransparency(true);
    frame->addView(keyed);
    frame->drawView(keyed);
    EXPECT_EQ(pixel(10, 40), 0xF0F0F0u); // window background through the black column
    EXPECT_EQ(pixel(11, 40), rgb(200, 40, 40));
}

} // namespace
