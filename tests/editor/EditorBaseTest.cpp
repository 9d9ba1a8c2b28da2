// Proves the host-facing editor protocol: neutral answers, registration with
// the effect, and the order and once-only servicing of the pending flags.
#include <gtest/gtest.h>

#include <string>

#include "FakeEffect.h"
#include "editor/EditorBase.h"

namespace {

class RecordingEditor : public EditorBase {
  public:
    using EditorBase::EditorBase;
    void update() override {
        log += "U";
        if (repostDuringUpdate) {
            postUpdate();
            repostDuringUpdate = false;
        }
    }
    void updateSpectrum() override { log += "S"; }
    void updateMeters() override { log += "M"; }
    std::string log;
    bool repostDuringUpdate = false;
};

TEST(EditorBase, NeutralAnswersAndRegistration) {
    FakeEffect effect;
    auto* editor = new RecordingEditor(&effect); // the effect owns it from here
    EXPECT_EQ(effect.editorPointer(), editor);
    EXPECT_NE(effect.getRecord()->flags & effFlagsHasEditor, 0);

    ERect* rect = reinterpret_cast<ERect*>(&effect); // anything but null
    EXPECT_EQ(editor->getRect(&rect), 0);
    EXPECT_EQ(rect, nullptr);
    int parent = 0;
    EXPECT_EQ(editor->open(&parent), 0);
    EXPECT_EQ(editor->getSystemWindow(), &parent);
    VstKeyCode key{};
    EXPECT_EQ(editor->onKeyDown(key), -1);
    EXPECT_EQ(editor->onKeyUp(key), -1);
    EXPECT_EQ(editor->setKnobMode(3), 0);
    EXPECT_FALSE(editor->onWheel(1.0f));
    // Through the dispatcher the editor's "not handled" reaches the host as 0.
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 'a', 0, nullptr, 0.0f), 0);
    EXPECT_EQ(effect.dispatcher(effEditKeyUp, 'a', 0, nullptr, 0.0f), 0);
}

TEST(EditorBase, IdleServicesFlagsInOrderOnce) {
    FakeEffect effect;
    auto* editor = new RecordingEditor(&effect);
    editor->idle();
    EXPECT_EQ(editor->log, "");

    editor->postMetersUpdate();
    editor->postSpectrumUpdate();
    editor->postSpectrumUpdate();
    editor->postUpdate();
    editor->idle();
    EXPECT_EQ(editor->log, "USM");
    editor->idle();
    EXPECT_EQ(editor->log, "USM");

    // A request made while its hook runs survives for the next idle.
    editor->repostDuringUpdate = true;
    editor->postUpdate();
    effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor->log, "USMU");
    effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor->log, "USMUU");
}

} // namespace
