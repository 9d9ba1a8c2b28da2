// Proves the control's dirty rule, clamping and background reference handling.
#include <gtest/gtest.h>

#include "SoftwareFixture.h"
#include "gui/Bitmap.h"
#include "gui/Control.h"
#include "gui/DrawingContext.h"

namespace {

// Checks three control rules through a minimal control whose draw counts its calls and clears the
// dirty flag. The first rule is the dirty flag: update draws only a dirty control, and
// setDirty(true) moves the old value off the current one. The second is clamping to the range. The
// third is that the control holds exactly one reference on its background bitmap. Each test ends
// with dropReference rather than delete, since controls are reference counted.
class PlainControl : public Control {
  public:
    PlainControl() : Control(Rect(0, 0, 10, 10), nullptr, 0, nullptr) {}
    void draw(DrawingContext*) override {
        ++draws;
        // Clearing the flag here is what lets the last update in the first test leave the count at
        // 2.
        setDirty(false);
    }
    int draws = 0;
};

TEST(Control, DirtyWhileTheValueDiffersFromTheLastDrawnOne) {
    auto* control = new PlainControl;
    EXPECT_TRUE(control->isDirty()); // oldValue 1.0, value 0.0
    control->setDirty(false);
    EXPECT_FALSE(control->isDirty());
    control->setValue(0.2f);
    // A changed value makes update call draw once.
    control->update(nullptr);
    EXPECT_EQ(control->draws, 1);
    control->setValue(0.3f);
    EXPECT_TRUE(control->isDirty());
    control->update(nullptr);
    EXPECT_EQ(control->draws, 2);
    EXPECT_FALSE(control->isDirty());
    control->update(nullptr);
    EXPECT_EQ(control->draws, 2);

    // Marking dirty sets the old value apart from the value: -1 while the value is 0.3, and 0 when
    // the value is itself -1, so the two differ in both cases.
    control->setDirty(true);
    EXPECT_EQ(control->getOldValue(), -1.0f);
    control->setValue(-1.0f);
    control->setDirty(true);
    EXPECT_EQ(control->getOldValue(), 0.0f);
    control->dropReference();
}

TEST(Control, ClampKeepsTheValueInsideTheRange) {
    auto* control = new PlainControl;
    control->setValue(1.5f);
    control->clampValue();
    EXPECT_EQ(control->getValue(), 1.0f);
    control->setValue(-0.2f);
    control->clampValue();
    EXPECT_EQ(control->getValue(), 0.0f);
    control->setMin(0.25f);
    control->setMax(0.5f);
    control->setValue(0.3f);
    control->clampValue();
    EXPECT_EQ(control->getValue(), 0.3f);
    EXPECT_EQ(control->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ(control->getWheelStep(), 0.1f);
    control->dropReference();
}

TEST(Control, HoldsOneReferenceOnItsBackground) {
    Bitmap* first = new Bitmap(4242);
    Bitmap* second = new Bitmap(4243);
    auto* control = new PlainControl;
    control->setBackground(first);
    // Two is the creator's reference plus the control's.
    EXPECT_EQ(first->getReferenceCount(), 2);
    control->setBackground(first); // the same again is harmless
    EXPECT_EQ(first->getReferenceCount(), 2);
    control->setBackground(second);
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(second->getReferenceCount(), 2);
    // Dropping the control releases its reference on the current background, leaving the
    // creator's.
    control->dropReference();
    EXPECT_EQ(second->getReferenceCount(), 1);
    first->dropReference();
    second->dropReference();
}

} // namespace
