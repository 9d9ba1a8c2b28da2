// Proves that the plug-in creates its editor (effFlagsHasEditor in the
// record) and passes every parameter change to its editor after the effect took it.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace {

// Records what the effect answered for the parameter when the editor heard of it.
class EchoEditor : public CountingEditor {
  public:
    explicit EchoEditor(EffectBase& owner) : effect(owner) {}
    void setParameter(std::int32_t index, float) override {
        parameters.emplace_back(index, effect.getParameter(index));
    }
    EffectBase& effect;
};

TEST(MaximizerPlugin, ForwardsParameterChangesToItsEditor) {
    MaximizerPlugin plugin(testHost);
    EXPECT_FALSE(plugin.editorCreationFailed());
    EXPECT_NE(plugin.editorPointer(), nullptr);
    EXPECT_EQ(plugin.getRecord()->flags, effFlagsHasEditor | effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(plugin.getRecord()->flags, 0x19);
    delete plugin.editorPointer(); // replaced by one that records
    auto* editor = new EchoEditor(plugin);
    plugin.attachEditor(editor);
    plugin.getRecord()->setParameter(plugin.getRecord(), 1, 0.5f);
    plugin.setParameterAutomated(4, 1.0f);
    plugin.setParameter(9, 0.3f); // not a parameter: the editor hears it, the effect ignores it
    ASSERT_EQ(editor->parameters.size(), 3u);
    EXPECT_EQ(editor->parameters[0], std::make_pair(1, 0.5f));
    EXPECT_EQ(editor->parameters[1], std::make_pair(4, 1.0f));
    EXPECT_EQ(editor->parameters[2].first, 9);
    EXPECT_EQ(plugin.getRecord()->getParameter(plugin.getRecord(), 4), 1.0f);
}

} // namespace
