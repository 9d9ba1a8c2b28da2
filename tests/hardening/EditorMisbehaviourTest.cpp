// Proves the real plug-in's answers to editor requests out of order (on the
// software backend): effEditClose and effEditIdle with no editor open,
// effEditOpen twice, effEditIdle after close, and effClose while the editor
// is open. Every case must leave no window, view or bitmap behind.
#include <gtest/gtest.h>

#include <cstdint>

#include "TestHost.h"
#include "engine/MaximizerPlugin.h"
#include "gui/Bitmap.h"
#include "gui/Frame.h"
#include "gui/View.h"
#include "gui/platform/headless/HeadlessPlatform.h"

namespace {

class EditorMisbehaviour : public ::testing::Test {
  protected:
    void SetUp() override {
        views = View::liveCount();
        bitmaps = Bitmap::liveCount();
        parent = headless::createHostWindow(Rect(0, 0, 600, 400));
        record = (new MaximizerPlugin(testHost))->getRecord();
        record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    void TearDown() override {
        if (record != nullptr) {
            send(effClose);
        }
        headless::destroyHostWindow(parent);
        // Whatever the host did, the instance took everything with it.
        EXPECT_EQ(View::liveCount(), views);
        EXPECT_EQ(Bitmap::liveCount(), bitmaps);
        EXPECT_EQ(Frame::getWindowClassUseCount(), 0);
    }
    VstIntPtr send(std::int32_t opcode, void* ptr = nullptr) {
        const VstIntPtr answer = record->dispatcher(record, opcode, 0, 0, ptr, 0.0f);
        if (opcode == effClose) {
            record = nullptr;
        }
        return answer;
    }
    // Audio that fills the spectrum and meter feeds, so that idle has work.
    void processSome() {
        float left[4500], right[4500];
        for (int i = 0; i < 4500; ++i) {
            left[i] = right[i] = (i % 50 < 25) ? 0.9f : -0.9f;
        }
        float* io[2] = {left, right};
        record->processReplacing(record, io, io, 4500);
    }

    std::int32_t views = 0;
    std::int32_t bitmaps = 0;
    WindowHandle parent = nullptr;
    AEffect* record = nullptr;
};

// Close and idle on an editor that was never opened change nothing: the
// instance holds its background bitmap only, and no window exists.
TEST_F(EditorMisbehaviour, CloseAndIdleWithoutOpen) {
    processSome();
    EXPECT_EQ(send(effEditClose), 0);
    EXPECT_EQ(send(effEditIdle), 0);
    EXPECT_EQ(send(effEditClose), 0);
    EXPECT_EQ(View::liveCount(), views);
    EXPECT_EQ(Bitmap::liveCount(), bitmaps + 1);
    EXPECT_EQ(headless::firstChild(parent), nullptr);
}

// A second open without a close replaces the first window: one editor window
// at a time, in the parent given last, with one set of views.
TEST_F(EditorMisbehaviour, OpenTwice) {
    ASSERT_EQ(send(effEditOpen, parent), 1);
    WindowHandle first = headless::firstChild(parent);
    ASSERT_NE(first, nullptr);
    const std::int32_t viewsOfOneEditor = View::liveCount();
    const std::int32_t bitmapsOfOneEditor = Bitmap::liveCount();

    ASSERT_EQ(send(effEditOpen, parent), 1);
    EXPECT_FALSE(headless::isWindowAlive(first));
    EXPECT_NE(headless::firstChild(parent), nullptr);
    EXPECT_EQ(View::liveCount(), viewsOfOneEditor);
    EXPECT_EQ(Bitmap::liveCount(), bitmapsOfOneEditor);

    WindowHandle other = headless::createHostWindow(Rect(0, 0, 600, 400));
    ASSERT_EQ(send(effEditOpen, other), 1);
    EXPECT_EQ(headless::firstChild(parent), nullptr);
    EXPECT_NE(headless::firstChild(other), nullptr);
    EXPECT_EQ(View::liveCount(), viewsOfOneEditor);

    send(effEditClose);
    EXPECT_EQ(headless::firstChild(other), nullptr);
    headless::destroyHostWindow(other);
}

// Idle after close services the pending requests without drawing anywhere.
TEST_F(EditorMisbehaviour, IdleAfterClose) {
    ASSERT_EQ(send(effEditOpen, parent), 1);
    WindowHandle window = headless::firstChild(parent);
    send(effEditIdle);
    send(effEditClose);
    processSome(); // raises the spectrum and meter requests
    EXPECT_EQ(send(effEditIdle), 0);
    EXPECT_EQ(send(effEditIdle), 0);
    EXPECT_FALSE(headless::isWindowAlive(window));
    EXPECT_EQ(View::liveCount(), views);
}

// effClose with the editor open: the window goes before the effect does,
// and no view or bitmap outlives the instance (checked in TearDown).
TEST_F(EditorMisbehaviour, EffCloseWhileOpen) {
    ASSERT_EQ(send(effEditOpen, parent), 1);
    processSome();
    send(effEditIdle);
    WindowHandle window = headless::firstChild(parent);
    EXPECT_EQ(send(effClose), 1);
    EXPECT_FALSE(headless::isWindowAlive(window));
    EXPECT_EQ(headless::firstChild(parent), nullptr);
}

} // namespace
