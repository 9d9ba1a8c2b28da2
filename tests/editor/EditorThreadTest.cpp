// Proves that the real plug-in and its open editor share nothing unsafely
// (run under ThreadSanitizer in the tsan build): an audio thread processes a
// loud mix and automates every parameter while the GUI thread idles, which
// analyses the spectrum frames, draws the meters and moves the controls; and
// two instances' editors open at once on two GUI threads draw what one alone
// draws.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "EditorScene.h"
#include "TestHost.h"
#include "editor/MaximizerEditor.h"
#include "engine/MaximizerPlugin.h"
#include "gui/Frame.h"
#include "gui/ValueDisplay.h"
#include "gui/platform/headless/HeadlessPlatform.h"

namespace {

TEST(EditorThreads, AudioAndAutomationWhileTheEditorIdles) {
    WindowHandle hostWindow = headless::createHostWindow(Rect(0, 0, 411, 256));
    auto* plugin = new MaximizerPlugin(testHost);
    AEffect* effect = plugin->getRecord();
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, hostWindow, 0.0f), 1);
    headless::paintPending();

    std::atomic<bool> done{false};
    std::thread audio([effect, &done] {
        scene::Oscillator tone(0.9595715130819845, 0.28146493792575794, 0.9);
        std::vector<float> in(512), outL(512), outR(512);
        float* inputs[] = {in.data(), in.data()};
        float* outputs[] = {outL.data(), outR.data()};
        for (int block = 0; block < 200; ++block) {
            for (float& sample : in) {
                sample = tone.next();
            }
            effect->processReplacing(effect, inputs, outputs, 512);
            effect->setParameter(effect, block % 5, static_cast<float>(block % 4) / 3.0f);
        }
        effect->setParameter(effect, 1, 0.5f);
        done = true;
    });
    while (!done) {
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        headless::paintPending();
    }
    audio.join();
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    auto* editor = static_cast<MaximizerEditor*>(plugin->editorPointer());
    EXPECT_EQ(editor->getMakeUpDisplay()->getValue(), 0.5f);

    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    headless::destroyHostWindow(hostWindow);
}

// One instance with its editor open in a host window of the calling thread,
// through the shared scene and a parameter change; answers the window's pixels.
std::vector<std::uint32_t> playWithEditor() {
    WindowHandle hostWindow = headless::createHostWindow(Rect(0, 0, 411, 256));
    auto* plugin = new MaximizerPlugin(testHost);
    AEffect* effect = plugin->getRecord();
    std::vector<std::uint32_t> pixels;
    if (effect->dispatcher(effect, effEditOpen, 0, 0, hostWindow, 0.0f) == 1) {
        headless::paintPending();
        scene::play(effect, [effect] {
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
            headless::paintPending();
        });
        effect->setParameter(effect, 1, 0.75f);
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        const headless::PixelView view = headless::pixelsOf(headless::firstChild(hostWindow));
        pixels.assign(view.pixels, view.pixels + std::size_t(view.width) * std::size_t(view.height));
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    headless::destroyHostWindow(hostWindow);
    return pixels;
}

TEST(EditorThreads, TwoEditorsOnTwoGuiThreads) {
    const std::vector<std::uint32_t> alone = playWithEditor();
    ASSERT_EQ(alone.size(), 411u * 256u);
    std::vector<std::uint32_t> first, second;
    std::thread one([&first] { first = playWithEditor(); });
    std::thread two([&second] { second = playWithEditor(); });
    one.join();
    two.join();
    EXPECT_TRUE(first == alone);
    EXPECT_TRUE(second == alone);
    EXPECT_EQ(Frame::getWindowClassUseCount(), 0);
}

} // namespace
