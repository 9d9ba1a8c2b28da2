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
    auto hostIdles = [] { return RecordingHost::callsWith(audioMasterIdle).size(); };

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

// The 32-bit tick count wraps after about 49.7 days; the pump keeps its pace
// across the wrap, whether the deadline or only the present lies beyond it.
TEST_F(GuiEditorBaseTest, PumpTimingAcrossTheTickCountWrap) {
    auto hostIdles = [] { return RecordingHost::callsWith(audioMasterIdle).size(); };
    struct Case {
        const char* name;
        std::uint32_t lastRun; // the pump ran here; the deadline is 100 ms later
        std::uint32_t early;   // a call 96 ms before the deadline: sleeps only
        std::uint32_t late;    // a call past the deadline: runs
    };
    const Case cases[] = {
        {"deadline beyond the wrap", 0xFFFFFFF0u, 0xFFFFFFF4u, 0x00000060u},
        {"deadline just before the wrap", 0xFFFFFF00u, 0xFFFFFF04u, 0x00000010u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::clock() = headless::Clock();
        headless::clock().now = c.lastRun;
        auto* editor = new TestEditor(&effect);
        const auto start = hostIdles();
        editor->pumpIdle();
        EXPECT_EQ(editor->getNextIdleTime(), c.lastRun + 100u);
        EXPECT_EQ(hostIdles() - start, 1u);

        headless::clock().now = c.early;
        editor->pumpIdle();
        EXPECT_EQ(headless::clock().slept, 4u);
        EXPECT_EQ(hostIdles() - start, 1u);

        headless::clock().now = c.late;
        editor->pumpIdle();
        EXPECT_EQ(hostIdles() - start, 2u);
        EXPECT_EQ(editor->getNextIdleTime(), c.late + 100u);
        effect.attachEditor(nullptr);
        delete editor;
    }
}

TEST_F(GuiEditorBaseTest, HostIdleFromThePumpDoesNotReenterIdle) {
    auto* editor = new TestEditor(&effect);
    RecordingHost::onCall([editor](std::int32_t opcode) {
        if (opcode == audioMasterIdle) {
            editor->postUpdate();
            editor->idle(); // the host services its editors from inside the request
        }
    });
    editor->pumpIdle();
    EXPECT_EQ(editor->log, "");
    RecordingHost::onCall(nullptr);
    editor->idle(); // the flag stayed raised
    EXPECT_EQ(editor->log, "U");
}

} // namespace
