// Proves the LV2 UI in a real X11 window (the test command's Xvfb), hosted
// as an LV2 host hosts it: the UI binary opens the editor in the host's
// window and shows exactly the pixels of the VST 2 module's editor for the
// same parameter values and the same audio (spectrum through instance
// access, meters through the meter ports); a gesture becomes a port write;
// without instance access it still opens, with an empty spectrum and meters
// that follow the ports; in a larger host window no host background shows;
// the ceiling shown is the one the DSP applies; a host without the idle
// interface is refused.
#include <gtest/gtest.h>
// After the test framework: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "BmpFile.h"
#include "host/EffectBaseEx.h"
#include "loader/PluginLibrary.h"
#include "lv2/Lv2Ports.h"

namespace {

constexpr int editorWidth = 411, editorHeight = 256;
constexpr int rate = 44100;
constexpr int blockFrames = 512;
constexpr int blocks = 40; // several spectrum frames and meter reports

VstIntPtr VSTCALLBACK host(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

Display* connection() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// A window's pixels (with those of its children) as the server shows them.
Capture grab(Display* display, Window window, int width = editorWidth, int height = editorHeight) {
    Capture image;
    XImage* x = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (x == nullptr) {
        return image;
    }
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int xx = 0; xx < width; ++xx) {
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

std::vector<float> tone(int frames, int channel) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n) {
        out[std::size_t(n)] = float(0.5 * std::sin(0.05 * n + channel) + 0.3 * std::sin(0.31 * n));
    }
    return out;
}

struct PortWrite {
    std::uint32_t port;
    float value;
};

class Lv2UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = connection();
        if (display == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        const Window root = DefaultRootWindow(display);
        vstParent = XCreateSimpleWindow(display, root, 10, 10, editorWidth, editorHeight, 0, 0, 0);
        lv2Parent = XCreateSimpleWindow(display, root, 440, 10, editorWidth, editorHeight, 0, 0, 0);
        XMapWindow(display, vstParent);
        XMapWindow(display, lv2Parent);
        XSync(display, False);

        ASSERT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
        effect = library.instantiate(host);
        ASSERT_NE(effect, nullptr);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, float(rate));
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, ORVANTA_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, ORVANTA_LV2_URI);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        ASSERT_NE(plugin, nullptr);
        instance = lilv_plugin_instantiate(plugin, rate, nullptr);
        ASSERT_NE(instance, nullptr);
        for (std::uint32_t p = lv2port::ceilingDb; p < lv2port::count; ++p) {
            lilv_instance_connect_port(instance, p, &controls[p]);
        }
        controls[lv2port::spectrumOn] = 1.0f;
        controls[lv2port::metersOn] = 1.0f;
        lilv_instance_activate(instance);

        uiLibrary = dlopen(ORVANTA_LV2_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(uiLibrary, nullptr) << dlerror();
        auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(dlsym(uiLibrary, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        ui = entry(0);
        ASSERT_NE(ui, nullptr);
        EXPECT_STREQ(ui->URI, ORVANTA_LV2_UI_URI);
        idleInterface = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idleInterface, nullptr);
    }

    void TearDown() override {
        if (uiHandle != nullptr) {
            ui->cleanup(uiHandle);
        }
        if (uiLibrary != nullptr) {
            dlclose(uiLibrary);
        }
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        if (world != nullptr) {
            lilv_world_free(world);
        }
        if (effect != nullptr) {
            if (vstOpen) {
                effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
            }
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        if (display != nullptr) {
            XDestroyWindow(display, vstParent);
            XDestroyWindow(display, lv2Parent);
            XSync(display, False);
        }
    }

    static void writePort(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t format,
                          const void* buffer) {
        auto* self = static_cast<Lv2UiTest*>(controller);
        if (format == 0 && size == sizeof(float)) {
            self->writes.push_back({port, *static_cast<const float*>(buffer)});
        }
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height) {
        auto* self = static_cast<Lv2UiTest*>(handle);
        self->resizedTo = {width, height};
        return 0;
    }

    void openLv2Ui(bool instanceAccess) {
        LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(lv2Parent))};
        LV2_Feature access{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(instance)};
        LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
        resizeFeatureData.handle = this;
        resizeFeatureData.ui_resize = &Lv2UiTest::resize;
        LV2_Feature resizeFeature{LV2_UI__resize, &resizeFeatureData};
        const LV2_Feature* features[] = {&parent, &idleFeature, &resizeFeature, instanceAccess ? &access : nullptr,
                                         nullptr};
        LV2UI_Widget widget = nullptr;
        uiHandle = ui->instantiate(ui, ORVANTA_LV2_URI, ORVANTA_LV2_BUNDLE "/", &Lv2UiTest::writePort, this, &widget,
                                   features);
        ASSERT_NE(uiHandle, nullptr);
        uiWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
        ASSERT_NE(uiWindow, 0u);
        // The host reports every port's value after instantiation.
        for (std::uint32_t p = lv2port::ceilingDb; p < lv2port::count; ++p) {
            ui->port_event(uiHandle, p, sizeof(float), 0, &controls[p]);
        }
    }

    void openVstEditor() {
        ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0,
                                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(vstParent)), 0.0f),
                  1);
        vstOpen = true;
    }

    // Same port values on both sides: the LV2 ports, and the VST 2 parameters they map to.
    void setPort(std::uint32_t port, float value) {
        controls[port] = value;
        const std::int32_t index = std::int32_t(port - lv2port::firstParameterPort);
        effect->setParameter(effect, index, lv2port::effectValue(index, value));
        if (uiHandle != nullptr) {
            ui->port_event(uiHandle, port, sizeof(float), 0, &value);
        }
    }

    // The same audio through both, the meter ports reported to the UI as a host does.
    void process() {
        const std::vector<float> left = tone(blockFrames * blocks, 0), right = tone(blockFrames * blocks, 1);
        std::vector<float> outLeft(blockFrames), outRight(blockFrames);
        for (int b = 0; b < blocks; ++b) {
            float* in[2] = {const_cast<float*>(left.data()) + b * blockFrames,
                            const_cast<float*>(right.data()) + b * blockFrames};
            float* out[2] = {outLeft.data(), outRight.data()};
            effect->processReplacing(effect, in, out, blockFrames);
            lilv_instance_connect_port(instance, lv2port::inLeft, in[0]);
            lilv_instance_connect_port(instance, lv2port::inRight, in[1]);
            lilv_instance_connect_port(instance, lv2port::outLeft, outLeft.data());
            lilv_instance_connect_port(instance, lv2port::outRight, outRight.data());
            lilv_instance_run(instance, blockFrames);
        }
        if (uiHandle != nullptr) {
            ui->port_event(uiHandle, lv2port::meterLeft, sizeof(float), 0, &controls[lv2port::meterLeft]);
            ui->port_event(uiHandle, lv2port::meterRight, sizeof(float), 0, &controls[lv2port::meterRight]);
        }
    }

    void idleBoth() {
        for (int i = 0; i < 10; ++i) {
            XSync(display, False);
            if (vstOpen) {
                effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
            }
            if (uiHandle != nullptr) {
                idleInterface->idle(uiHandle);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XSync(display, False);
    }

    Window vstWindow() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, vstParent, &root, &parent, &children, &count);
        const Window found = count == 1 ? children[0] : 0;
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }

    void expectSamePixels(const char* what) {
        const Capture vst = grab(display, vstWindow());
        const Capture lv2 = grab(display, uiWindow);
        EXPECT_EQ(differingPixels(vst, lv2), 0) << what;
        if (HasFailure()) {
            writePng(vst, std::string(ORVANTA_CAPTURE_DIR "/lv2-ui-vst.png"));
            writePng(lv2, std::string(ORVANTA_CAPTURE_DIR "/lv2-ui-lv2.png"));
        }
    }

    Display* display = nullptr;
    Window vstParent = 0, lv2Parent = 0, uiWindow = 0;
    PluginLibrary library;
    AEffect* effect = nullptr;
    bool vstOpen = false;
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    float controls[lv2port::count] = {};
    void* uiLibrary = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle uiHandle = nullptr;
    LV2UI_Resize resizeFeatureData{};
    std::pair<int, int> resizedTo{0, 0};
    std::vector<PortWrite> writes;
};

TEST_F(Lv2UiTest, ShowsTheVst2EditorsPixelsForTheSameValuesAndAudio) {
    setPort(lv2port::makeUpDb, 9.0f);
    setPort(lv2port::ceilingDb, -1.5f);
    process();
    openVstEditor();
    openLv2Ui(true);
    EXPECT_EQ(resizedTo, std::make_pair(editorWidth, editorHeight));
    idleBoth();
    expectSamePixels("after opening on processed audio");
    // The host changes parameters while both are open.
    setPort(lv2port::mode, 1.0f);
    setPort(lv2port::metersOn, 0.0f);
    setPort(lv2port::makeUpDb, 18.5f);
    idleBoth();
    expectSamePixels("after parameter changes");
    // More audio while both are open: each redraws its spectrum once for the new frames.
    setPort(lv2port::metersOn, 1.0f);
    process();
    idleBoth();
    expectSamePixels("after more audio with both open");
    EXPECT_TRUE(writes.empty()); // reports from the host are not echoed back
    const Capture lv2 = grab(display, uiWindow);
    writePng(lv2, std::string(ORVANTA_CAPTURE_DIR "/editor-lv2.png"));
}

// A gesture in the editor reaches the host as a port write, in port units.
TEST_F(Lv2UiTest, GestureWritesTheControlPort) {
    openLv2Ui(true);
    idleBoth();
    // The UI's handle is the effect its editor talks to (an EffectBaseEx).
    auto* stand = static_cast<EffectBaseEx*>(uiHandle);
    stand->setParameterAutomated(1, 0.5f); // make-up, half way: +12 dB
    stand->setParameterAutomated(4, 1.0f); // smooth
    stand->setParameterAutomated(2, 1.0f); // spectrum off
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].port, std::uint32_t(lv2port::makeUpDb));
    EXPECT_EQ(writes[0].value, 12.0f);
    EXPECT_EQ(writes[1].port, std::uint32_t(lv2port::mode));
    EXPECT_EQ(writes[1].value, 1.0f);
    EXPECT_EQ(writes[2].port, std::uint32_t(lv2port::spectrumOn));
    EXPECT_EQ(writes[2].value, 0.0f);
}

// A ceiling port value inside the effect's unity zone: the editor shows what
// the DSP applies (-0.1 dB), and a gesture into the zone writes the port value
// and shows the same.
TEST_F(Lv2UiTest, TheEditorShowsTheCeilingTheDspApplies) {
    openLv2Ui(true);
    auto* stand = static_cast<EffectBaseEx*>(uiHandle);
    const float inZone = -0.05f;
    ui->port_event(uiHandle, lv2port::ceilingDb, sizeof(float), 0, &inZone);
    EXPECT_EQ(stand->getParameter(0), maximizer::ceilingValueFor(-0.05));
    // Within one step of the parameter's float (24 x 2^-24 dB) below -0.1 dB.
    const double step = 24.0 / 16777216.0;
    EXPECT_NEAR(maximizer::appliedCeilingDb(stand->getParameter(0)), -0.1 - step / 2, step / 2);

    stand->setParameterAutomated(0, 0.999f); // -0.024 dB
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, std::uint32_t(lv2port::ceilingDb));
    EXPECT_NEAR(writes[0].value, -0.024f, 1e-5);
    EXPECT_NEAR(maximizer::appliedCeilingDb(stand->getParameter(0)), -0.1 - step / 2, step / 2);
}

// A host window larger than the editor (a host that sizes it by other means,
// or enlarges it later): the editor's window covers it, and what lies beyond
// the editor continues the editor's edge colours, with no strip of the
// host's background (magenta here) left. The UI still tells the host its
// exact size, by ui:resize and by its window's size hints. (The windows stay
// above y = 310, clear of the windows of the tests that may run meanwhile.)
TEST_F(Lv2UiTest, ALargerHostWindowIsCoveredInTheEditorsColours) {
    const unsigned long magenta = 0xFF00FF;
    XSetWindowBackground(display, lv2Parent, magenta);
    XResizeWindow(display, lv2Parent, 600, 290);
    XClearWindow(display, lv2Parent);
    XSync(display, False);
    openLv2Ui(true);
    idleBoth();
    EXPECT_EQ(resizedTo, std::make_pair(editorWidth, editorHeight));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, uiWindow, &hints, &supplied));
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(editorWidth, editorHeight));
    EXPECT_EQ(std::make_pair(hints.max_width, hints.max_height), std::make_pair(editorWidth, editorHeight));

    auto expectEditorColoursBeyond = [this](int width, int height, const char* what) {
        const Capture shown = grab(display, lv2Parent, width, height);
        ASSERT_EQ(shown.width, width) << what;
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (x >= editorWidth || y >= editorHeight) {
                    const std::uint32_t edge = shown.at(std::min(x, editorWidth - 1), std::min(y, editorHeight - 1));
                    wrong += shown.at(x, y) != edge ? 1 : 0;
                }
                wrong += shown.at(x, y) == magenta ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << what;
        if (wrong != 0) {
            writePng(shown, std::string(ORVANTA_CAPTURE_DIR "/lv2-ui-larger.png"));
        }
    };
    expectEditorColoursBeyond(600, 290, "a larger host window from the start");
    // The editor's own edge is not one flat colour: the title strip is dark, the plate light.
    const Capture editor = grab(display, uiWindow);
    EXPECT_NE(editor.at(editorWidth - 1, 5), editor.at(editorWidth - 1, 100));

    // The host enlarges its window while the editor is open.
    XResizeWindow(display, lv2Parent, 700, 300);
    idleBoth();
    expectEditorColoursBeyond(700, 300, "the host window enlarged");
    // The host resizes the editor's window itself, as a toolkit wrapper does.
    XResizeWindow(display, uiWindow, editorWidth, editorHeight);
    idleBoth();
    XResizeWindow(display, uiWindow, 650, 295);
    idleBoth();
    expectEditorColoursBeyond(650, 295, "the editor's window enlarged by the host");
}

// The manifest requires the idle interface: without idle calls the editor
// would never read its events or paint, so a host without it is refused.
TEST_F(Lv2UiTest, AHostWithoutTheIdleInterfaceIsRefused) {
    LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(lv2Parent))};
    const LV2_Feature* features[] = {&parent, nullptr};
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(
        ui->instantiate(ui, ORVANTA_LV2_URI, ORVANTA_LV2_BUNDLE "/", &Lv2UiTest::writePort, this, &widget, features),
        nullptr);
    EXPECT_EQ(widget, nullptr);
}

// A host that refuses instance access: the editor opens, the spectrum stays
// empty, the meters still follow their ports.
TEST_F(Lv2UiTest, WithoutInstanceAccessMetersStillFollowThePorts) {
    process();
    openLv2Ui(false);
    const float silent = 0.0f;
    ui->port_event(uiHandle, lv2port::meterLeft, sizeof(float), 0, &silent);
    ui->port_event(uiHandle, lv2port::meterRight, sizeof(float), 0, &silent);
    idleBoth();
    const Capture quiet = grab(display, uiWindow);
    ASSERT_FALSE(quiet.pixels.empty());
    ui->port_event(uiHandle, lv2port::meterLeft, sizeof(float), 0, &controls[lv2port::meterLeft]);
    ui->port_event(uiHandle, lv2port::meterRight, sizeof(float), 0, &controls[lv2port::meterRight]);
    idleBoth();
    const Capture loud = grab(display, uiWindow);
    ASSERT_GT(controls[lv2port::meterLeft], 0.1f);
    // Only the meters (x 342..376, y 50..160) changed.
    int meterChanges = 0, otherChanges = 0;
    for (int y = 0; y < editorHeight; ++y) {
        for (int x = 0; x < editorWidth; ++x) {
            const bool differs = quiet.at(x, y) != loud.at(x, y);
            const bool inMeters = x >= 342 && x < 376 && y >= 50 && y < 160;
            (inMeters ? meterChanges : otherChanges) += differs ? 1 : 0;
        }
    }
    EXPECT_GT(meterChanges, 0);
    EXPECT_EQ(otherChanges, 0);
}

} // namespace
