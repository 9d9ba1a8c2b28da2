// Proves the CLAP build's editor in a real X11 window (the test command's
// Xvfb), hosted as a CLAP host hosts it: the x11 API embedded, fixed size,
// idle driven by the host's timer; it shows exactly the pixels of the VST 2
// module's editor for the same values and audio, follows values the host
// sends while processing, and a held click on a switch reaches the host as a
// gesture with its value, through the flush the plug-in asks for.
#include <gtest/gtest.h>
// After the test framework: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "BmpFile.h"
#include "ClapTestHost.h"
#include "engine/MaximizerContract.h"
#include "loader/PluginLibrary.h"

namespace {

constexpr int editorWidth = 411, editorHeight = 256;
constexpr double rate = 44100.0;
constexpr std::uint32_t blockFrames = 512;
constexpr int blocks = 40; // several spectrum frames and meter reports

VstIntPtr VSTCALLBACK vstHost(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

Display* connection() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

Window onlyChild(Display* display, Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    const Window found = count == 1 ? children[0] : 0;
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

Capture grab(Display* display, Window window) {
    Capture image;
    XImage* x = XGetImage(display, window, 0, 0, editorWidth, editorHeight, AllPlanes, ZPixmap);
    if (x == nullptr) {
        return image;
    }
    image.width = editorWidth;
    image.height = editorHeight;
    for (int y = 0; y < editorHeight; ++y) {
        for (int xx = 0; xx < editorWidth; ++xx) {
            image.pixels.push_back(std::uint32_t(XGetPixel(x, xx, y)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(x);
    return image;
}

int differingPixels(const Capture& a, const Capture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) {
        return -1;
    }
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        count += a.pixels[i] != b.pixels[i] ? 1 : 0;
    }
    return count;
}

std::vector<float> tone(std::size_t frames, int channel) {
    std::vector<float> out(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        out[n] = float(0.5 * std::sin(0.05 * double(n) + channel) + 0.3 * std::sin(0.31 * double(n)));
    }
    return out;
}

class ClapEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = connection();
        if (display == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        // Below the other window tests' windows (the test command's 1280x1024 screen).
        const Window root = DefaultRootWindow(display);
        vstParent = XCreateSimpleWindow(display, root, 10, 620, editorWidth, editorHeight, 0, 0, 0);
        clapParent = XCreateSimpleWindow(display, root, 440, 620, editorWidth, editorHeight, 0, 0, 0);
        XMapWindow(display, vstParent);
        XMapWindow(display, clapParent);
        XSync(display, False);

        ASSERT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
        effect = library.instantiate(vstHost);
        ASSERT_NE(effect, nullptr);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, float(rate));
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

        instance = std::make_unique<ClapInstance>(module, host);
        ASSERT_NE(instance->plugin, nullptr);
        plugin = instance->plugin;
        gui = instance->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        params = instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        timer = instance->extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
        ASSERT_TRUE(gui != nullptr && params != nullptr && timer != nullptr);
        ASSERT_TRUE(plugin->activate(plugin, rate, 1, blockFrames));
        ASSERT_TRUE(plugin->start_processing(plugin));
    }

    void TearDown() override {
        if (instance != nullptr && instance->plugin != nullptr) {
            if (guiCreated) {
                gui->destroy(plugin);
                EXPECT_TRUE(host.timers.empty()) << "the timer outlives the editor";
            }
            plugin->stop_processing(plugin);
            plugin->deactivate(plugin);
        }
        instance.reset();
        if (effect != nullptr) {
            if (vstOpen) {
                effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
            }
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        if (display != nullptr) {
            XDestroyWindow(display, vstParent);
            XDestroyWindow(display, clapParent);
            XSync(display, False);
        }
    }

    void openBoth() {
        ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0,
                                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(vstParent)), 0.0f),
                  1);
        vstOpen = true;
        const char* api = nullptr;
        bool floating = true;
        ASSERT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
        EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
        EXPECT_FALSE(floating);
        EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
        EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_WIN32, false));
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        guiCreated = true;
        ASSERT_EQ(host.timers.size(), 1u);
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->get_size(plugin, &width, &height));
        EXPECT_EQ(width, std::uint32_t(editorWidth));
        EXPECT_EQ(height, std::uint32_t(editorHeight));
        EXPECT_FALSE(gui->can_resize(plugin));
        EXPECT_FALSE(gui->set_size(plugin, width + 1, height));
        EXPECT_TRUE(gui->set_size(plugin, width, height));
        clap_window window = {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = clapParent;
        ASSERT_TRUE(gui->set_parent(plugin, &window));
        EXPECT_TRUE(gui->show(plugin));
        XSync(display, False);
    }

    // The same values on both sides: CLAP events in the next block, VST 2 parameters.
    void setValue(clap_id id, double units) {
        events.value(0, id, units);
        effect->setParameter(effect, std::int32_t(id), maximizer::effectValue(std::int32_t(id), float(units)));
    }

    // The same audio through both; the first CLAP block carries the pending events.
    void process() {
        const std::vector<float> left = tone(blockFrames * blocks, 0), right = tone(blockFrames * blocks, 1);
        std::vector<float> vstLeft(blockFrames), vstRight(blockFrames), clapLeft(blockFrames), clapRight(blockFrames);
        for (int b = 0; b < blocks; ++b) {
            float* in[2] = {const_cast<float*>(left.data()) + b * blockFrames,
                            const_cast<float*>(right.data()) + b * blockFrames};
            float* vstOut[2] = {vstLeft.data(), vstRight.data()};
            effect->processReplacing(effect, in, vstOut, blockFrames);
            float* clapOut[2] = {clapLeft.data(), clapRight.data()};
            const clap_audio_buffer input = {in, nullptr, 2, 0, 0};
            clap_audio_buffer output = {clapOut, nullptr, 2, 0, 0};
            const clap_process audio = {0, blockFrames, nullptr, &input, &output, 1, 1, events.get(), sent.get()};
            ASSERT_EQ(plugin->process(plugin, &audio), CLAP_PROCESS_CONTINUE);
            events.clear();
        }
    }

    void idleBoth() {
        for (int i = 0; i < 10; ++i) {
            XSync(display, False);
            if (vstOpen) {
                effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
            }
            for (clap_id id : host.timers) {
                timer->on_timer(plugin, id);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XSync(display, False);
    }

    void expectSamePixels(const char* what) {
        const Capture vst = grab(display, onlyChild(display, vstParent));
        const Capture clap = grab(display, onlyChild(display, clapParent));
        EXPECT_EQ(differingPixels(vst, clap), 0) << what;
        if (HasFailure()) {
            writePng(vst, std::string(ORVANTA_CAPTURE_DIR "/clap-editor-vst.png"));
            writePng(clap, std::string(ORVANTA_CAPTURE_DIR "/clap-editor-clap.png"));
        }
    }

    Display* display = nullptr;
    Window vstParent = 0, clapParent = 0;
    PluginLibrary library;
    AEffect* effect = nullptr;
    bool vstOpen = false;
    ClapModule module{ORVANTA_CLAP_MODULE};
    TestHost host;
    std::unique_ptr<ClapInstance> instance;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_gui* gui = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_timer_support* timer = nullptr;
    bool guiCreated = false;
    InputEvents events;
    OutputEvents sent;
};

TEST_F(ClapEditorTest, ShowsTheVst2EditorsPixelsForTheSameValuesAndAudio) {
    setValue(maximizer::kMakeUp, 9.0);
    setValue(maximizer::kCeiling, -1.5);
    process();
    openBoth();
    idleBoth();
    expectSamePixels("after opening on processed audio");
    // The host changes values while both are open, inside processing.
    setValue(maximizer::kMode, 1.0);
    setValue(maximizer::kMeters, 0.0);
    setValue(maximizer::kMakeUp, 18.5);
    process();
    idleBoth();
    expectSamePixels("after changes from the audio thread");
    setValue(maximizer::kMeters, 1.0);
    process();
    idleBoth();
    expectSamePixels("after more audio with both open");
    EXPECT_TRUE(sent.events.empty()); // the host's own values are not echoed back
    writePng(grab(display, onlyChild(display, clapParent)), std::string(ORVANTA_CAPTURE_DIR "/editor-clap.png"));
}

// A held click on the mode switch: the host gets the gesture and the value,
// in units, through the flush the plug-in requested while stopped.
TEST_F(ClapEditorTest, AHeldClickIsAGestureForTheHost) {
    openBoth();
    idleBoth();
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, clapParent, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x + 90, y + 209, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    // The switch tracks the button inside the timer call; another connection lets go of it.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Display* other = XOpenDisplay(nullptr);
        XTestFakeButtonEvent(other, 1, False, CurrentTime);
        XSync(other, False);
        XCloseDisplay(other);
    });
    const int requests = host.flushRequests;
    for (clap_id id : host.timers) {
        timer->on_timer(plugin, id);
    }
    releaser.join();
    EXPECT_GT(host.flushRequests, requests);
    InputEvents none;
    params->flush(plugin, none.get(), sent.get());
    const std::vector<OutputEvent> expected = {{CLAP_EVENT_PARAM_GESTURE_BEGIN, 4, 0.0},
                                               {CLAP_EVENT_PARAM_VALUE, 4, 1.0},
                                               {CLAP_EVENT_PARAM_GESTURE_END, 4, 0.0}};
    EXPECT_EQ(sent.events, expected);
    double mode = 0;
    ASSERT_TRUE(params->get_value(plugin, 4, &mode));
    EXPECT_EQ(mode, 1.0);
    ASSERT_TRUE(plugin->activate(plugin, rate, 1, blockFrames));
    ASSERT_TRUE(plugin->start_processing(plugin));
}

// The same click while another thread processes, as in a host: the audio
// thread applies the host's values and hands the editor's gesture to the
// host in its process calls (the queue between the two threads, and the
// editor following values set on the audio thread, under ThreadSanitizer).
TEST_F(ClapEditorTest, AGestureReachesTheHostThroughProcessingOnTheAudioThread) {
    openBoth();
    idleBoth();
    std::atomic<bool> running{true};
    OutputEvents fromAudio;
    std::thread audio([&] {
        std::vector<float> left(blockFrames), right(blockFrames);
        InputEvents changes;
        for (int block = 0; running.load(); ++block) {
            changes.clear();
            changes.value(block % blockFrames, maximizer::kMakeUp, double(block % 24));
            float* buffers[2] = {left.data(), right.data()};
            const clap_audio_buffer input = {buffers, nullptr, 2, 0, 0};
            clap_audio_buffer output = {buffers, nullptr, 2, 0, 0};
            const clap_process process = {0, blockFrames, nullptr,       &input,         &output,
                                          1, 1,           changes.get(), fromAudio.get()};
            plugin->process(plugin, &process);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, clapParent, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x + 90, y + 209, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Display* other = XOpenDisplay(nullptr);
        XTestFakeButtonEvent(other, 1, False, CurrentTime);
        XSync(other, False);
        XCloseDisplay(other);
    });
    for (clap_id id : host.timers) {
        timer->on_timer(plugin, id);
    }
    releaser.join();
    // More idle while the audio thread hands over what is still queued.
    for (int i = 0; i < 5; ++i) {
        idleBoth();
    }
    running.store(false);
    audio.join();
    const std::vector<OutputEvent> expected = {{CLAP_EVENT_PARAM_GESTURE_BEGIN, 4, 0.0},
                                               {CLAP_EVENT_PARAM_VALUE, 4, 1.0},
                                               {CLAP_EVENT_PARAM_GESTURE_END, 4, 0.0}};
    EXPECT_EQ(fromAudio.events, expected);
}

// Without the host's timer the editor could never read its window's events:
// the plug-in offers no editor then.
TEST_F(ClapEditorTest, NoEditorWithoutTheHostsTimer) {
    TestHost plain;
    plain.offerTimers = false;
    ClapInstance other(module, plain);
    ASSERT_NE(other.plugin, nullptr);
    const auto* otherGui = other.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    EXPECT_FALSE(otherGui->create(other.plugin, CLAP_WINDOW_API_X11, false));
}

} // namespace
