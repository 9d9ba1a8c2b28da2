// Proves the plug-in's editor: its size, fresh controls from the effect's
// values at every open, the text conversions, the routing of gestures to
// automated parameters (never for the credits switch), controls following
// parameter changes on the GUI thread at once and from other threads at the
// next idle, and the displays redrawn from the pending flags.
#include "EditorFixture.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "editor/MaximizerEditor.h"
#include "editor/MeterView.h"
#include "gui/Bitmap.h"
#include "gui/ToggleButton.h"
#include "gui/ValueDisplay.h"
#include "gui/VerticalSlider.h"

namespace {

std::string converted(void (*convert)(float, char*), float value) {
    char text[256] = "unset";
    convert(value, text);
    return text;
}

std::string shown(ValueDisplay* display) {
    char text[256];
    display->getText(text);
    return text;
}

TEST(MaximizerEditorText, Conversions) {
    const struct {
        float value;
        const char* makeUp;
        const char* ceiling;
    } cases[] = {
        {0.0f, "0.0", "-24.0"},
        {0.5f, "+12.0", "-12.0"},
        {1.0f, "+24.0", "0.0"},
        {0.09f / 24, "0.0", "-23.9"},
        {1.0f - 0.09f / 24, "+23.9", "0.0"},
        {1.0f - 0.11f / 24, "+23.9", "-0.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(converted(&MaximizerEditor::makeUpText, c.value), c.makeUp) << c.value;
        EXPECT_EQ(converted(&MaximizerEditor::ceilingText, c.value), c.ceiling) << c.value;
    }
}

class MaximizerEditorTest : public EditorFixture {
  protected:
    void SetUp() override {
        EditorFixture::SetUp();
        editor = new MaximizerEditor(&effect); // the effect owns and deletes it
    }
    void TearDown() override {
        if (editor->isOpen()) {
            effect.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
        }
        EditorFixture::TearDown();
    }
    void open() {
        ASSERT_EQ(effect.dispatcher(effEditOpen, 0, 0, host, 0.0f), 1);
        headless::paintPending();
    }
    WindowHandle window() { return editor->getFrame()->getWindow(); }
    // Presses the primary button over a window point; released at the
    // `polls`th read of the live button state. A switch first reads it right
    // after the press: 1 is a tap, over before the switch looks.
    void click(const Point& where, int polls, bool control = false) {
        headless::InputState& input = headless::input();
        input.control = control;
        int reads = 0;
        input.onPoll = [&input, &reads, polls] {
            if (++reads >= polls) {
                input.left = false;
                input.control = false;
            }
        };
        headless::pressButton(window(), where);
        input.onPoll = nullptr;
    }
    std::vector<HostCall> automated() { return RecordingHost::callsWith(audioMasterAutomate); }

    MaximizerEditor* editor = nullptr;
};

TEST_F(MaximizerEditorTest, SizeAndRecordFlag) {
    ERect* rect = nullptr;
    ASSERT_EQ(effect.dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 256);
    EXPECT_EQ(rect->right, 411);
    EXPECT_NE(effect.getRecord()->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(editor->getSpectrumView(), nullptr);
}

TEST_F(MaximizerEditorTest, EveryOpenBuildsFreshControlsFromTheEffect) {
    const float values[5] = {0.5f, 0.25f, 1.0f, 0.0f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        effect.parameters[i] = values[i];
    }
    open();
    ASSERT_TRUE(editor->isOpen());
    EXPECT_EQ(editor->getFrame()->getViewCount(), 10);
    EXPECT_EQ(editor->getCeilingSlider()->getValue(), 0.5f);
    EXPECT_EQ(editor->getMakeUpSlider()->getValue(), 0.25f);
    EXPECT_EQ(editor->getSpectrumSwitch()->getValue(), 1.0f);
    EXPECT_EQ(editor->getMetersSwitch()->getValue(), 0.0f);
    EXPECT_EQ(editor->getModeSwitch()->getValue(), 1.0f);
    EXPECT_EQ(shown(editor->getCeilingDisplay()), "-12.0");
    EXPECT_EQ(shown(editor->getMakeUpDisplay()), "+6.0");
    EXPECT_EQ(editor->getCreditsSwitch()->getValue(), 0.0f);

    // The first paint shows the background where no view lies.
    Bitmap* background = new Bitmap(10001);
    const headless::PixelView art = headless::pixelsOf(background->getImage());
    for (const Point& p : {Point(5, 5), Point(200, 15), Point(20, 240), Point(390, 180)}) {
        EXPECT_EQ(pixel(window(), p.h, p.v), art.at(p.h, p.v)) << p.h << "," << p.v;
    }
    background->dropReference();
    // The mode switch shows its lower image (SMOOTH) for value 1.
    Bitmap* modeImage = new Bitmap(10008);
    for (int x = 0; x < 67; ++x) {
        ASSERT_EQ(pixel(window(), 76 + x, 204 + 5), headless::pixelsOf(modeImage->getImage()).at(x, 16)) << x;
    }
    modeImage->dropReference();

    click(Point(200, 247), 1); // credits switch: lower image
    EXPECT_EQ(editor->getCreditsSwitch()->getValue(), 1.0f);

    effect.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->getMeterView(), nullptr);
    effect.parameters[0] = 1.0f;
    effect.parameters[4] = 0.0f;
    effect.setParameter(0, 1.0f); // closed: the editor ignores it

    open();
    EXPECT_EQ(editor->getCeilingSlider()->getValue(), 1.0f);
    EXPECT_EQ(shown(editor->getCeilingDisplay()), "0.0");
    EXPECT_EQ(editor->getModeSwitch()->getValue(), 0.0f);
    EXPECT_EQ(editor->getCreditsSwitch()->getValue(), 0.0f);
}

TEST_F(MaximizerEditorTest, GesturesBecomeAutomatedParameters) {
    open();
    click(Point(95, 42), 1); // spectrum switch: off
    EXPECT_EQ(effect.getParameter(2), 1.0f);
    ASSERT_EQ(automated().size(), 1u);
    EXPECT_EQ(automated()[0].index, 2);
    EXPECT_EQ(automated()[0].opt, 1.0f);

    click(Point(100, 209), 4); // mode switch, held over a few reads: a tracked edit
    EXPECT_EQ(effect.getParameter(4), 1.0f);
    EXPECT_EQ(RecordingHost::callsWith(audioMasterBeginEdit).back().index, 4);
    EXPECT_EQ(RecordingHost::callsWith(audioMasterEndEdit).back().index, 4);

    click(Point(220, 210), 1, true); // control-click on make-up: back to the default 0.5
    EXPECT_EQ(effect.getParameter(1), 0.5f);
    EXPECT_EQ(automated().back().index, 1);
    EXPECT_EQ(shown(editor->getMakeUpDisplay()), "+12.0");
    EXPECT_FALSE(editor->getMakeUpDisplay()->isDirty()); // drawn at once on the GUI thread

    const std::size_t before = automated().size();
    click(Point(300, 247), 1); // credits: its image only
    click(Point(300, 247), 4);
    EXPECT_EQ(automated().size(), before);
    for (const HostCall& call : RecordingHost::callsWith(audioMasterBeginEdit)) {
        EXPECT_TRUE(call.index == 4 || call.index == 11) << call.index;
    }
    EXPECT_EQ(editor->getCreditsSwitch()->getValue(), 0.0f);
    EXPECT_EQ(effect.getParameter(0), 1.0f);
}

TEST_F(MaximizerEditorTest, ParameterChangesFollowOnTheGuiThreadAtOnce) {
    open();
    effect.setParameter(0, 0.25f);
    EXPECT_EQ(editor->getCeilingSlider()->getValue(), 0.25f);
    EXPECT_EQ(editor->getCeilingDisplay()->getValue(), 0.25f);
    EXPECT_FALSE(editor->getCeilingDisplay()->isDirty());
    effect.setParameter(3, 1.0f);
    EXPECT_EQ(editor->getMetersSwitch()->getValue(), 1.0f);
    EXPECT_FALSE(editor->getMetersSwitch()->isDirty());
    editor->setParameter(7, 0.3f); // no control: only an update is posted
    editor->idle();
}

TEST_F(MaximizerEditorTest, ParameterChangesFromOtherThreadsWaitForIdle) {
    open();
    std::thread automation([this] { effect.setParameter(1, 0.75f); });
    automation.join();
    EXPECT_EQ(editor->getMakeUpDisplay()->getValue(), 0.0f); // nothing drawn on that thread
    editor->idle();
    EXPECT_EQ(editor->getMakeUpDisplay()->getValue(), 0.75f);
    EXPECT_EQ(editor->getMakeUpSlider()->getValue(), 0.75f);
    EXPECT_EQ(shown(editor->getMakeUpDisplay()), "+18.0");
}

// Runs under ThreadSanitizer in the tsan build: automation on an audio
// thread while the GUI thread idles and redraws.
TEST_F(MaximizerEditorTest, AutomationWhileTheGuiThreadIdles) {
    open();
    std::atomic<bool> done{false};
    std::thread audio([this, &done] {
        for (int n = 0; n < 2000; ++n) {
            effect.setParameter(n % 5, static_cast<float>(n % 7) / 6.0f);
            effect.meterLeft = static_cast<float>(n % 10) / 10.0f;
            editor->postMetersUpdate();
        }
        done = true;
    });
    while (!done) {
        effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    }
    audio.join();
    editor->idle();
    EXPECT_EQ(editor->getCeilingSlider()->getValue(), effect.getParameter(0));
    EXPECT_EQ(editor->getCeilingDisplay()->getValue(), effect.getParameter(0));
    EXPECT_EQ(editor->getMakeUpDisplay()->getValue(), effect.getParameter(1));
    EXPECT_EQ(editor->getSpectrumSwitch()->getValue(), effect.getParameter(2));
    EXPECT_EQ(editor->getMetersSwitch()->getValue(), effect.getParameter(3));
    EXPECT_EQ(editor->getModeSwitch()->getValue(), effect.getParameter(4));
}

TEST_F(MaximizerEditorTest, IdleRedrawsDisplaysAndPumpLetsThePaintThrough) {
    ASSERT_EQ(effect.dispatcher(effEditOpen, 0, 0, host, 0.0f), 1);
    EXPECT_TRUE(editor->getFrame()->isFirstPaintPending());
    editor->pumpIdle(); // the window's first paint goes through the pump
    EXPECT_FALSE(editor->getFrame()->isFirstPaintPending());

    effect.meterLeft = 1.0f;
    editor->postMetersUpdate();
    effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(pixel(window(), 342 + 8, 50 + 5), Colour(255, 0, 102).platformValue());

    VstKeyCode key{};
    EXPECT_EQ(editor->onKeyDown(key), -1);
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 'a', 0, nullptr, 0.0f), 0);
}

} // namespace
