// Proves the x11 window system on a real X server (Xvfb in the test run): a
// frame's child window in a host window shows exactly what the software
// surface draws, presses reach the controls (a tap over before the editor
// looks included), the tracking loops read the live pointer, the slider
// hides and restores the cursor, the display connection exists only while a
// frame window does, and nothing leaks or errs.
#include <gtest/gtest.h>
// After the test framework: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/Bitmap.h"
#include "gui/DrawingContext.h"
#include "gui/Frame.h"
#include "gui/FrameEditor.h"
#include "gui/Platform.h"
#include "gui/ToggleButton.h"
#include "gui/ValueDisplay.h"
#include "gui/ValueListener.h"
#include "gui/VerticalSlider.h"
#include "gui/platform/Surface.h"
#include "gui/platform/WindowSystem.h"
#include "gui/platform/raster/RasterPlatform.h"
#include "gui/platform/x11/X11Platform.h"

namespace {

// Low enough on the screen for a drag 200 pixels up.
constexpr int hostX = 100, hostY = 300;
constexpr int frameWidth = 200, frameHeight = 120;
// The window class background, shown where nothing is drawn.
constexpr std::uint32_t buttonFace = 0xF0F0F0;

// The editor's side of a frame: the pump lets the window system through, as
// the plug-in's editor does, and runs the test's script.
struct PumpingEditor : FrameEditor {
    std::vector<int> begun;
    std::vector<int> ended;
    int pumps = 0;
    std::function<void()> onPump;

    void pumpIdle() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
        platform::dispatchPendingEvents();
        platform::dispatchOnePaintMessage();
    }
    void beginEdit(std::int32_t tag) override { begun.push_back(tag); }
    void endEdit(std::int32_t tag) override { ended.push_back(tag); }
};

struct RecordingListener : ValueListener {
    std::vector<float> values;
    void valueChanged(DrawingContext* context, Control* control) override {
        values.push_back(control->getValue());
        control->update(context);
    }
};

// Pixels of a true-colour X image as surface colours (red + 256 green + 65536 blue).
std::uint32_t toColour(const XImage* image, unsigned long pixel) {
    auto channel = [pixel](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return std::uint32_t(((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
    };
    return channel(image->red_mask) | (channel(image->green_mask) << 8) | (channel(image->blue_mask) << 16);
}

// The test's own connection stays open for the whole program: a server
// left without clients resets, and refuses connections while it does.
Display* connection() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

class X11BackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test = connection();
        if (test == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        host = XCreateSimpleWindow(test, DefaultRootWindow(test), hostX, hostY, 300, 180, 0, 0, 0x202020);
        XSelectInput(test, host, StructureNotifyMask);
        XMapWindow(test, host);
        XEvent event;
        do {
            XWindowEvent(test, host, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
        release();
    }
    void TearDown() override {
        delete frame;
        if (test != nullptr) {
            release();
            XDestroyWindow(test, host);
            XSync(test, False);
        }
    }

    Frame* openFrame(const Rect& size = Rect(0, 0, frameWidth, frameHeight)) {
        frame = new Frame(size, x11::hostWindowHandle(host), &editor);
        return frame;
    }
    // The host's idle: a few rounds of the editor's event dispatch.
    void idle(int rounds = 10) {
        for (int i = 0; i < rounds; ++i) {
            XSync(test, False);
            platform::dispatchPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void movePointer(int x, int y) {
        XTestFakeMotionEvent(test, -1, x, y, CurrentTime);
        XSync(test, False);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(test, number, down ? True : False, CurrentTime);
        XSync(test, False);
    }
    void key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(test, XKeysymToKeycode(test, symbol), down ? True : False, CurrentTime);
        XSync(test, False);
    }
    void release() {
        for (unsigned b = 1; b <= 3; ++b) {
            button(b, false);
        }
        key(XK_Control_L, false);
    }
    Point pointer() {
        Window root, child;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(test, DefaultRootWindow(test), &root, &child, &x, &y, &wx, &wy, &mask);
        return Point(x, y);
    }
    std::vector<Window> hostChildren() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(test, host, &root, &parent, &children, &count);
        std::vector<Window> result(children, children + count);
        if (children != nullptr) {
            XFree(children);
        }
        return result;
    }
    // What the server shows in the frame's window.
    std::vector<std::uint32_t> capture() {
        const int w = frameWidth, h = frameHeight;
        XImage* image =
            XGetImage(test, x11::windowId(frame->getWindow()), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        std::vector<std::uint32_t> pixels;
        if (image == nullptr) {
            return pixels;
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels.push_back(toColour(image, XGetPixel(image, x, y)));
            }
        }
        XDestroyImage(image);
        return pixels;
    }
    // The same frame drawn off-screen on the software surface, over the
    // window class background.
    std::vector<std::uint32_t> reference() {
        DeviceHandle device = platform::createCompatibleDevice(nullptr);
        ImageHandle image = platform::createCompatibleImage(nullptr, frameWidth, frameHeight);
        ImageHandle previous = platform::selectImage(device, image);
        BrushHandle face = platform::createSolidBrush(buttonFace);
        platform::fillRect(device, Rect(0, 0, frameWidth, frameHeight), face);
        platform::deleteBrush(face);
        {
            DrawingContext context(frame, device, nullptr);
            frame->draw(&context);
        }
        raster::PixelView view = raster::pixelsOf(image);
        std::vector<std::uint32_t> pixels(view.pixels, view.pixels + std::size_t(frameWidth) * frameHeight);
        platform::selectImage(device, previous);
        platform::deleteDevice(device);
        platform::deleteImage(image);
        return pixels;
    }

    Display* test = nullptr;
    Window host = 0;
    PumpingEditor editor;
    Frame* frame = nullptr;
};

// A frame with a background, a two-state switch, a display with text and a
// slider over it, as the editor lays out its controls.
class X11ControlsTest : public X11BackendTest {
  protected:
    void SetUp() override {
        X11BackendTest::SetUp();
        if (test == nullptr) {
            return;
        }
        openFrame();
        Bitmap* back = new Bitmap(10102); // 16 x 16 palette image, tiled by the frame's draw at (0, 0)
        frame->setBackground(back);
        back->dropReference();
        Bitmap* image = new Bitmap(10101); // 48 x 16: "off" above, "on" below
        toggle = new ToggleButton(Rect(10, 30, 58, 38), &listener, 4, 8, image);
        image->dropReference();
        frame->addView(toggle);
        display = new ValueDisplay(Rect(80, 60, 160, 80), nullptr, 0);
        display->setBackColor(Colour{20, 90, 160, 0});
        display->setFontColor(yellow);
        display->setValue(0.25f);
        frame->addView(display);
        slider = new VerticalSlider(Rect(80, 60, 160, 80), &listener, 1, 60, 64, nullptr, nullptr, Point(), 64);
        slider->setValue(0.25f);
        frame->addView(slider);
        idle();
    }
    ToggleButton* toggle = nullptr;
    ValueDisplay* display = nullptr;
    VerticalSlider* slider = nullptr;
    RecordingListener listener;
};

TEST_F(X11ControlsTest, TheWindowShowsExactlyWhatTheSurfaceDraws) {
    ASSERT_NE(frame->getWindow(), nullptr);
    EXPECT_FALSE(frame->isFirstPaintPending());
    EXPECT_EQ(hostChildren(), std::vector<Window>{x11::windowId(frame->getWindow())});
    Rect screen = platform::windowScreenRect(frame->getWindow());
    EXPECT_EQ(screen.left, hostX);
    EXPECT_EQ(screen.top, hostY);
    EXPECT_EQ(screen.width(), 200);
    std::vector<std::uint32_t> shown = capture(), drawn = reference();
    ASSERT_EQ(shown.size(), drawn.size());
    EXPECT_TRUE(shown == drawn);
    EXPECT_NE(drawn[std::size_t(70 * frameWidth + 120)], drawn[std::size_t(5 * frameWidth + 5)]); // not one flat colour

    // Immediate drawing outside a paint reaches the window as well.
    display->setValue(0.75f);
    frame->updateAll();
    XSync(test, False);
    EXPECT_TRUE(capture() == reference());
}

TEST_F(X11ControlsTest, AHeldClickTogglesWithAnEditBracket) {
    editor.onPump = [this] { button(1, false); };
    movePointer(hostX + 20, hostY + 32);
    button(1, true);
    idle(3);
    EXPECT_EQ(toggle->getValue(), 1.0f);
    EXPECT_EQ(editor.begun, std::vector<int>{4});
    EXPECT_EQ(editor.ended, std::vector<int>{4});
    idle();
    EXPECT_TRUE(capture() == reference()); // the "on" image is shown
}

// Press and release (with Control around them) both before the editor's
// idle reads its events: the press alone says what happened.
TEST_F(X11ControlsTest, ATapWithinOneIdlePeriodStillClicks) {
    movePointer(hostX + 20, hostY + 32);
    button(1, true);
    button(1, false);
    idle(3);
    EXPECT_EQ(toggle->getValue(), 1.0f);
    EXPECT_TRUE(editor.begun.empty()); // a click, not a tracked edit

    movePointer(hostX + 120, hostY + 70);
    key(XK_Control_L, true);
    button(1, true);
    button(1, false);
    key(XK_Control_L, false);
    idle(3);
    EXPECT_EQ(slider->getValue(), 0.5f); // the control-click's reset
    EXPECT_TRUE(editor.begun.empty());
}

TEST_F(X11ControlsTest, SliderDragHidesTheCursorAndPutsItBackWhereItStarted) {
    const Point start(hostX + 120, hostY + 70);
    int pass = 0;
    bool hiddenDuringDrag = false;
    bool blankImageDuringDrag = false;
    editor.onPump = [&] {
        ++pass;
        if (pass == 2) {
            movePointer(start.h, start.v - 200);
        } else if (pass == 4) {
            hiddenDuringDrag = x11::cursorHidden();
            XFixesCursorImage* cursor = XFixesGetCursorImage(test);
            if (cursor != nullptr) {
                bool blank = true;
                for (int i = 0; i < cursor->width * cursor->height; ++i) {
                    blank = blank && (cursor->pixels[i] & 0xFF000000ul) == 0;
                }
                blankImageDuringDrag = blank;
                XFree(cursor);
            }
            button(1, false);
        }
    };
    movePointer(start.h, start.v);
    button(1, true);
    idle(3);
    // Anchor 60 + 1 / 2 - 1 = 59; at v 70 the target is 1 - 11 / 4; 200
    // pixels up add 50 to it, a hundredth of which is applied.
    const float atStart = 0.25f + ((1.0f - 11.0f / 4.0f) - 0.25f) / 100.0f;
    EXPECT_NEAR(slider->getValue(), atStart + 0.5f, 1e-5);
    EXPECT_EQ(editor.begun, std::vector<int>{1});
    EXPECT_EQ(editor.ended, std::vector<int>{1});
    EXPECT_TRUE(hiddenDuringDrag);
    EXPECT_TRUE(blankImageDuringDrag);
    EXPECT_FALSE(x11::cursorHidden());
    EXPECT_EQ(pointer().h, start.h);
    EXPECT_EQ(pointer().v, start.v);
}

TEST_F(X11ControlsTest, ControlClickResetsWithoutAnEditBracket) {
    movePointer(hostX + 120, hostY + 70);
    key(XK_Control_L, true);
    button(1, true);
    idle(3);
    button(1, false);
    key(XK_Control_L, false);
    EXPECT_EQ(slider->getValue(), 0.5f);
    EXPECT_TRUE(editor.begun.empty());
}

TEST_F(X11ControlsTest, TheSecondaryButtonAloneDoesNothing) {
    movePointer(hostX + 20, hostY + 32);
    button(3, true);
    idle(3);
    button(3, false);
    EXPECT_EQ(toggle->getValue(), 0.0f);
    EXPECT_TRUE(editor.begun.empty());
}

TEST_F(X11ControlsTest, ASwappedPointerMappingStillMakesThePrimaryButtonOne) {
    unsigned char map[32];
    const int count = XGetPointerMapping(test, map, 32);
    ASSERT_GE(count, 3);
    std::vector<unsigned char> swapped(map, map + count);
    std::swap(swapped[0], swapped[2]);
    ASSERT_EQ(XSetPointerMapping(test, swapped.data(), count), MappingSuccess);
    editor.onPump = [this] { button(3, false); };
    movePointer(hostX + 20, hostY + 32);
    button(3, true); // the physical right button, the primary one now
    idle(3);
    XSetPointerMapping(test, map, count);
    EXPECT_EQ(toggle->getValue(), 1.0f);
    EXPECT_EQ(editor.begun, std::vector<int>{4});
}

TEST_F(X11BackendTest, TheConnectionLivesWithTheWindowsAndNothingLeaks) {
    const std::uint32_t errorsBefore = x11::errorCount();
    EXPECT_EQ(x11::connection(), nullptr);
    for (int i = 0; i < 10; ++i) {
        openFrame();
        ASSERT_NE(frame->getWindow(), nullptr);
        EXPECT_NE(x11::connection(), nullptr);
        idle(2);
        EXPECT_EQ(hostChildren().size(), 1u);
        delete frame;
        frame = nullptr;
        XSync(test, False);
        EXPECT_TRUE(hostChildren().empty());
        EXPECT_EQ(x11::connection(), nullptr);
    }
    // Two frames share the connection until the last one goes.
    openFrame();
    Frame* second = new Frame(Rect(0, 0, 50, 50), x11::hostWindowHandle(host), &editor);
    EXPECT_EQ(Frame::getWindowClassUseCount(), 2);
    delete frame;
    frame = nullptr;
    EXPECT_NE(x11::connection(), nullptr);
    delete second;
    EXPECT_EQ(x11::connection(), nullptr);
    EXPECT_EQ(x11::errorCount(), errorsBefore);
}

TEST_F(X11BackendTest, AHostThatDestroysItsWindowFirstLeavesAClosedFrame) {
    const std::uint32_t errorsBefore = x11::errorCount();
    openFrame();
    idle(2);
    XDestroyWindow(test, host);
    host = XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, 10, 10, 0, 0, 0); // for TearDown
    idle(2);
    EXPECT_FALSE(frame->isWindowOpen());
    frame->updateAll(); // draws nothing
    delete frame;
    frame = nullptr;
    EXPECT_EQ(x11::connection(), nullptr);
    EXPECT_EQ(x11::errorCount(), errorsBefore);
}

TEST_F(X11BackendTest, WithoutADisplayTheFrameGetsNoWindow) {
    std::string saved = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    openFrame();
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(frame->getWindow(), nullptr);
    EXPECT_EQ(x11::connection(), nullptr);
    platform::dispatchPendingEvents(); // harmless without a connection
    EXPECT_EQ(platform::asyncKeyState(), 0u);
    delete frame;
    frame = nullptr;
    EXPECT_EQ(Frame::getWindowClassUseCount(), 0);
}

} // namespace
