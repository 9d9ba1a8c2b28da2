// Proves the slider's drag arithmetic with the hidden cursor, the control+click
// reset and the grab rules.
#include <gtest/gtest.h>

#include <vector>

#include "SoftwareFixture.h"
#include "gui/Bitmap.h"
#include "gui/ValueListener.h"
#include "gui/VerticalSlider.h"

namespace {

struct RecordingListener : ValueListener {
    std::vector<float> values;
    // Like the editor: record, then let the control redraw if it changed.
    void valueChanged(DrawingContext* context, Control* control) override {
        values.push_back(control->getValue());
        control->update(context);
    }
};

class SliderTest : public SoftwareFixture {
  protected:
    // The editor's layout: 48 x 16 at (204, 202), positions 202 and 206, no handle bitmap.
    VerticalSlider* addSlider(std::int32_t minPosition = 202, std::int32_t maxPosition = 206,
                              const Rect& size = Rect(204, 202, 252, 218)) {
        openFrame(Rect(0, 0, 411, 300));
        auto* slider = new VerticalSlider(size, &listener, 1, minPosition, maxPosition, nullptr, nullptr, Point(), 64);
        frame->addView(slider);
        headless::paintPending();
        return slider;
    }
    void setValue(Control* control, float value) {
        control->setValue(value);
        frame->updateAll();
    }
    // Presses at `where`; each pump moves the cursor to the next screen
    // point. A pass computes its value from the position read in the pass
    // before, so the first two passes use the press point and the button is
    // released once the last point has been used.
    void drag(const Point& where, std::vector<Point> cursorPath) {
        std::size_t step = 0;
        editor.onPump = [&] {
            if (step < cursorPath.size()) {
                headless::input().cursor = cursorPath[step];
            } else if (step > cursorPath.size()) {
                headless::input().left = false;
            }
            ++step;
        };
        headless::pressButton(frame->getWindow(), where);
        editor.onPump = nullptr;
        headless::input().left = false;
    }
    RecordingListener listener;
};

TEST_F(SliderTest, FourHundredPixelsSpanTheWholeRange) {
    VerticalSlider* slider = addSlider();
    EXPECT_EQ(slider->getStyle(), 64 | 2);
    EXPECT_EQ(slider->getHandleTravel(), 4);
    setValue(slider, 0.0f);
    // Anchor = 202 + 1 / 2 - 1 = 201 (no handle: 1 x 1). Pressed at v 210.
    // Screen v of the window is 50 + v; target(v) = 1 - (v - 201) / 4.
    drag(Point(220, 210), {Point(320, 50 + 10), Point(320, 50 - 190)});
    // Pass 1 at v 210: target -1.25 -> 0 - 0.0125 clamps to 0. Pass 2 at v 10:
    // target 48.75, value 0.4875. Pass 3 at v -190: target 98.75 -> 0.9875.
    ASSERT_EQ(listener.values.size(), 2u);
    EXPECT_FLOAT_EQ(listener.values[0], 0.4875f);
    EXPECT_FLOAT_EQ(listener.values[1], 0.9875f);
    EXPECT_EQ(editor.begun, std::vector<int>{1});
    EXPECT_EQ(editor.ended, std::vector<int>{1});
    EXPECT_EQ(frame->getFocusView(), slider);
}

TEST_F(SliderTest, OneTravelOfMovementChangesTheValueByAHundredth) {
    VerticalSlider* slider = addSlider(202, 252, Rect(204, 202, 252, 264)); // handleTravel 50
    setValue(slider, 0.5f);
    // Target 0.5 at v = 201 + 25 = 226; 50 pixels higher the target is 1.5.
    drag(Point(220, 226), {});
    EXPECT_TRUE(listener.values.empty()); // 0.5 stays 0.5
    drag(Point(220, 226), {Point(320, 50 + 176)});
    ASSERT_EQ(listener.values.size(), 1u);
    EXPECT_FLOAT_EQ(listener.values[0], 0.51f);
}

TEST_F(SliderTest, TheCursorIsHiddenDuringTheDragAndComesBackWhereItStarted) {
    addSlider();
    std::vector<std::int32_t> shown;
    std::size_t pumps = 0;
    editor.onPump = [&] {
        shown.push_back(headless::input().cursorShowCount);
        headless::input().cursor = Point(500, 10 + std::int32_t(pumps));
        headless::input().left = ++pumps < 3;
    };
    headless::pressButton(frame->getWindow(), Point(220, 210));
    EXPECT_EQ(shown, (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(headless::input().cursorShowCount, 0);
    EXPECT_EQ(headless::input().cursor, Point(100 + 220, 50 + 210));
}

TEST_F(SliderTest, ControlClickResetsToTheDefaultWithoutAnEditBracket) {
    VerticalSlider* slider = addSlider();
    setValue(slider, 0.9f);
    headless::input().control = true;
    headless::pressButton(frame->getWindow(), Point(220, 210));
    headless::input().control = false;
    headless::input().left = false;
    EXPECT_EQ(slider->getValue(), 0.5f);
    EXPECT_EQ(listener.values, std::vector<float>{0.5f});
    EXPECT_TRUE(editor.begun.empty());
    EXPECT_EQ(headless::input().cursorShowCount, 0);
}

TEST_F(SliderTest, TheModifiersAreThoseOfThePress) {
    VerticalSlider* slider = addSlider();
    // Control and the button let go before the slider could look: still a reset.
    setValue(slider, 0.9f);
    headless::input().control = true;
    headless::input().onPoll = [] { headless::input().control = headless::input().left = false; };
    headless::pressButton(frame->getWindow(), Point(220, 210));
    EXPECT_EQ(slider->getValue(), 0.5f);
    EXPECT_TRUE(editor.begun.empty());
    headless::input().control = headless::input().left = false;
    // Control pressed only after the press: a drag, not a reset.
    setValue(slider, 0.9f);
    headless::input().onPoll = [] {
        headless::input().control = true;
        headless::input().left = headless::input().polls < 3;
    };
    headless::pressButton(frame->getWindow(), Point(220, 210));
    headless::input().onPoll = nullptr;
    headless::input().control = headless::input().left = false;
    EXPECT_NE(slider->getValue(), 0.5f);
    EXPECT_EQ(editor.begun, std::vector<int>{1});
    EXPECT_EQ(editor.ended, std::vector<int>{1});
}

TEST_F(SliderTest, MiddleOrSecondaryButtonAloneDoesNothing) {
    VerticalSlider* slider = addSlider();
    setValue(slider, 0.3f);
    headless::pressButton(frame->getWindow(), Point(220, 210), 2);
    headless::input().middle = false;
    headless::pressButton(frame->getWindow(), Point(220, 210), 4);
    headless::input().right = false;
    EXPECT_EQ(slider->getValue(), 0.3f);
    EXPECT_TRUE(editor.begun.empty());
    EXPECT_TRUE(listener.values.empty());
}

TEST_F(SliderTest, WithoutGrabAnywhereOnlyTheHandleGrabs) {
    VerticalSlider* slider = addSlider(202, 212); // travel 10, handle 1 x 1 at (204, 202 + t)
    slider->setGrabAnywhere(false);
    setValue(slider, 0.5f); // t = 5: handle (204, 207)-(205, 208)
    headless::pressButton(frame->getWindow(), Point(220, 207));
    headless::input().left = false;
    EXPECT_TRUE(editor.begun.empty());
    drag(Point(205, 208), {Point(100 + 205, 50 + 207), Point(100 + 205, 50 + 213)});
    // Anchor = 202 + (208 - 207) = 203: the targets at v 208, 207 and 213
    // are 0.5, 0.6 and 0.
    EXPECT_EQ(editor.begun, std::vector<int>{1});
    ASSERT_EQ(listener.values.size(), 2u);
    EXPECT_FLOAT_EQ(listener.values[0], 0.501f);
    EXPECT_FLOAT_EQ(listener.values[1], 0.495f);
}

} // namespace
