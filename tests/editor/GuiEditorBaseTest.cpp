// Proves the bitmap editor base: its answers with and without a frame, the
// idle pump's timing on the scripted clock and its guard against the host's
// idle request coming back into idle.
#include "EditorFixture.h"

#include <string>

#include "editor/GuiEditorBase.h"

namespace {

class TestEditor : public GuiEditorBase {
  public:
    using GuiEditorBase::GuiEditorBase;
    void update() override { log += "U"; }
    void updateSpectrum() override { log += "S"; }
    void updateMeters() override { log += "M"; }
    std::string log;
};

using GuiEditorBaseTest = EditorFixture;

TEST_F(GuiEditorBaseTest, AnswersWithoutAFrame) {
    auto* editor = new TestEditor(&effect);
    ERect* rect = nullptr;
    EXPECT_EQ(editor->getRect(&rect), 1);
    EXPECT_NE(rect, nullptr);
    EXPECT_EQ(effect.dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    VstKeyCode key{};
    EXPECT_EQ(editor->onKeyDown(key), -1);
    EXPECT_EQ(editor->onKeyUp(key), -1);
    EXPECT_FALSE(editor->onWheel(1.0f));
    editor->redrawAll(); // nothing to draw, nothing happens
    EXPECT_EQ(editor->setKnobMode(3), 1);
    EXPECT_EQ(GuiEditorBase::getKnobMode(), 3);
    EXPECT_EQ(effect.dispatcher(effSetEditKnobMode, 0, 1, nullptr, 0.0f), 1);
    EXPECT_EQ(GuiEditorBase::getKnobMode(), 1);

    // Open posts all three updates for the first idle; a parameter change posts one.
    EXPECT_EQ(editor->open(host), 0);
    EXPECT_EQ(editor->getSystemWindow(), static_cast<void*>(host));
    editor->idle();
    EXPECT_EQ(editor->log, "USM");
    editor->setParameter(0, 0.5f);
    editor->idle();
    EXPECT_EQ(editor->log, "USMU");
}

TEST_F(GuiEditorBaseTest, PumpTimingOnTheScriptedClock) {
    headless::clock().now = 1000;
    auto* editor = new TestEditor(&effect);
    EXPECT_EQ(editor->getNextIdleTime(), 1000u);
    auto hostIdles = [] { return RecordingHost::instance().callsWith(audioMasterIdle).size(); };

    editor->postMetersUpdate();
    editor->pumpIdle(); // at the deadline: runs at once, no sleep
    EXPECT_EQ(headless::clock().slept, 0u);
    EXPECT_EQ(editor->log, "M");
    EXPECT_EQ(hostIdles(), 1u);
    EXPECT_EQ(editor->getNextIdleTime(), 1100u);

    headless::clock().now = 1100 - 60; // far from the deadline: one sleep, nothing else
    editor->postMetersUpdate();
    editor->pumpIdle();
    EXPECT_EQ(headless::clock().slept, 4u);
    EXPECT_EQ(editor->log, "M");
    EXPECT_EQ(hostIdles(), 1u);
    EXPECT_EQ(editor->getNextIdleTime(), 1100u);

    headless::clock().now = 1100 - 40; // within 50 ms after the sleep: runs
    editor->pumpIdle();
    EXPECT_EQ(headless::clock().slept, 8u);
    EXPECT_EQ(editor->log, "MM");
    EXPECT_EQ(hostIdles(), 2u);
    EXPECT_EQ(editor->getNextIdleTime(), 1060u + 104u);

    // A tight loop does the work about every 50 ms.
    headless::clock().now = 2000;
    editor->pumpIdle();
    int runs = 0;
    const auto before = hostIdles();
    for (int call = 0; call < 250; ++call) { // 250 x 4 ms = 1 s
        editor->pumpIdle();
    }
    runs = static_cast<int>(hostIdles() - before);
    EXPECT_GE(runs, 19);
    EXPECT_LE(runs, 21);
}

TEST_F(GuiEditorBaseTest, HostIdleFromThePumpDoesNotReenterIdle) {
    auto* editor = new TestEditor(&effect);
    RecordingHost::instance().onCall = [editor](std::int32_t opcode) {
        if (opcode == audioMasterIdle) {
            editor->postUpdate();
            editor->idle(); // the host services its editors from inside the request
        }
    };
    editor->pumpIdle();
    EXPECT_EQ(editor->log, "");
    RecordingHost::instance().onCall = nullptr;
    editor->idle(); // the flag stayed raised
    EXPECT_EQ(editor->log, "U");
}

} // namespace
