// Proves the native plug-in's editor in a real X11 window (Xvfb in the test
// run), driven as a Linux host drives it: the real module opens its editor in
// the host's window through the dispatcher, shows exactly the software
// rendering of the capture scene, takes clicks and drags from the X server's
// pointer (XTest), reopens without leaking windows, and without a display
// still loads and processes.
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

#include "BmpFile.h"
#include "EditorScene.h"
#include "gui/Point.h"
#include "gui/platform/raster/RasterPlatform.h"
#include "loader/PluginLibrary.h"

namespace {

// The host's window: a top-level frame with a title strip, and the client
// window the editor opens in. Low enough on the screen for a drag 200 pixels up.
constexpr int frameX = 300, frameY = 320, border = 6, titleHeight = 24;
// Editor size in pixels. The client window is created at exactly this size, so a grab covers the
// whole editor.
constexpr int editorWidth = 411, editorHeight = 256;
// Root position of the editor's top-left pixel: 300 + 6 = 306 across and 320 + 24 = 344 down.
// Pointer moves add editor coordinates to these.
constexpr int clientX = frameX + border, clientY = frameY + titleHeight;

// One host notification as the plug-in reported it. Equality compares floats exactly, so expected
// values must be the exact numbers sent.
struct HostEvent {
    std::int32_t opcode;
    std::int32_t index;
    float value;
    bool operator==(const HostEvent& o) const { return opcode == o.opcode && index == o.index && value == o.value; }
};

// Filled by host() in call order; SetUp clears it before each test instantiates.
std::vector<HostEvent> hostEvents;
// When set, it runs on each audioMasterIdle, from inside the plug-in's own loops. That is how
// tests act in the middle of a click or drag.
std::function<void()> onHostIdle;

// Answers a version of 2400 so instantiation proceeds, logs the three edit notifications with
// their opt value, and answers 0 to everything else.
VstIntPtr VSTCALLBACK host(AEffect*, std::int32_t opcode, std::int32_t index, VstIntPtr, void*, float opt) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        hostEvents.push_back({opcode, index, opt});
        return 0;
    case audioMasterIdle:
        if (onHostIdle) {
            onHostIdle();
        }
        return 0;
    default:
        return 0;
    }
}

// The test's connection stays open for the whole program: a server left
// without clients resets, and refuses connections while it does.
Display* connection() {
    // Opened on first use and never closed. It is null when no X server is reachable, which SetUp
    // turns into a skip.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

PluginLibrary& module() {
    // Loaded on the first call. While loaded() stays false, each later call tries the load again.
    static PluginLibrary library;
    if (!library.loaded()) {
        library.load(ORVANTA_MODULE);
    }
    return library;
}

// Returns direct children only, copying XQueryTree's array and then releasing it with XFree.
std::vector<Window> childrenOf(Display* display, Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    // If the query fails, children stays null and count 0, which gives an empty vector.
    std::vector<Window> result(children, children + count);
    if (children != nullptr) {
        XFree(children);
    }
    return result;
}

// Pixels of a window as 0xRRGGBB, the captures' format.
Capture grab(Display* display, Window window, int width, int height) {
    Capture image;
    // Reads back from the server, so it sees what the window actually shows.
    XImage* x = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (x == nullptr) {
        return image;
    }
    // Shifts the mask down to its lowest set bit and scales the field to 0 to 255. For a 5-bit red
    // mask 0xF800 the shift is 11, and a field of 31 gives 31 * 255 / 31 = 255. A zero mask yields
    // 0.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return std::uint32_t(((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
    };
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int xx = 0; xx < width; ++xx) {
            unsigned long p = XGetPixel(x, xx, y);
            // Row-major, top row first, one 0xRRGGBB value per pixel.
            image.pixels.push_back((channel(p, x->red_mask) << 16) | (channel(p, x->green_mask) << 8) |
                                   channel(p, x->blue_mask));
        }
    }
    // The image from XGetImage belongs to the caller and is released here.
    XDestroyImage(x);
    return image;
}

int differingPixels(const Capture& a, const Capture& b) {
    // Returns -1 for different sizes, so an empty or wrong-sized grab never counts as zero
    // differences.
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        count += a.pixels[i] != b.pixels[i] ? 1 : 0;
    }
    return count;
}

class X11EditorTest : public ::testing::Test {
  protected:
    // Order matters: the frame must be mapped before the editor opens in its client, and buttons
    // are released before the plug-in sees any pointer input.
    void SetUp() override {
        test = connection();
        // GTEST_SKIP returns from SetUp. TearDown then finds test null and no effect, and does
        // nothing.
        if (test == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        ASSERT_TRUE(module().loaded()) << module().error();
        const Window root = DefaultRootWindow(test);
        // Root children are counted before the frame exists, so the reopen test can expect exactly
        // one more.
        rootChildrenBefore = childrenOf(test, root).size();
        frame = XCreateSimpleWindow(test, root, frameX, frameY, editorWidth + 2 * border,
                                    editorHeight + titleHeight + border, 0, 0, 0x2b2f36);
        client = XCreateSimpleWindow(test, frame, border, titleHeight, editorWidth, editorHeight, 0, 0, 0x000000);
        // Only the frame's events are selected. The client is mapped first, so it shows as soon as
        // the frame does.
        XSelectInput(test, frame, StructureNotifyMask | ExposureMask);
        XMapWindow(test, client);
        XMapWindow(test, frame);
        XEvent event;
        // XWindowEvent blocks for the next structure event on the frame; events other than
        // MapNotify are discarded.
        do {
            XWindowEvent(test, frame, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
        drawTitle();
        // Otherwise a button or the Control key left down by an earlier test would arrive with
        // this test's first click.
        release();
        hostEvents.clear();
        onHostIdle = nullptr;
        // A fresh effect per test from the shared module, talking to host().
        effect = module().instantiate(host);
        ASSERT_NE(effect, nullptr);
    }
    // onHostIdle is cleared first, so no lambda holding a finished test's locals runs during
    // close. The editor is closed before the effect.
    void TearDown() override {
        onHostIdle = nullptr;
        if (effect != nullptr) {
            if (open) {
                dispatch(effEditClose);
            }
            dispatch(effClose);
        }
        if (test != nullptr) {
            release();
            XDestroyWindow(test, frame);
            XSync(test, False);
        }
    }

    // index and opt are always 0 here; only opcode, value and ptr vary in these tests.
    VstIntPtr dispatch(std::int32_t opcode, VstIntPtr value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
    }
    float parameter(std::int32_t index) { return effect->getParameter(effect, index); }
    void openEditor() {
        // The client window's XID goes in as the parent pointer, and the editor must answer 1.
        ASSERT_EQ(dispatch(effEditOpen, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(client))), 1);
        open = true;
        // Idle until the window's first exposure has been painted.
        for (int i = 0; i < 20; ++i) {
            // Twenty rounds of idle plus 5 ms, about 100 ms in total, give the editor time to
            // receive and paint its first exposure.
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void closeEditor() {
        dispatch(effEditClose);
        open = false;
        // Syncs so the server has processed the editor's teardown before anyone counts children.
        XSync(test, False);
    }
    void idle() {
        // Flushes the test connection's queued requests, so faked pointer and key events reach the
        // server before the editor idles.
        XSync(test, False);
        dispatch(effEditIdle);
    }
    Window editorWindow() {
        std::vector<Window> children = childrenOf(test, client);
        // Returns 0 unless the client holds exactly one child. A grab of window 0 then fails and
        // gives an empty capture.
        return children.size() == 1 ? children.front() : 0;
    }
    Capture editorPixels() { return grab(test, editorWindow(), editorWidth, editorHeight); }

    void drawTitle() {
        GC gc = XCreateGC(test, frame, 0, nullptr);
        XSetForeground(test, gc, 0xd8dee9);
        const char title[] = "Orvanta3 - X11 host window";
        // The length excludes the terminator. The title goes into the frame's strip above the
        // client.
        XDrawString(test, frame, gc, border + 4, 16, title, int(sizeof title - 1));
        XFreeGC(test, gc);
        XSync(test, False);
    }
    void movePointer(int x, int y) {
        // Screen -1 means the current screen; the coordinates are root-relative.
        XTestFakeMotionEvent(test, -1, x, y, CurrentTime);
        XSync(test, False);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(test, number, down ? True : False, CurrentTime);
        XSync(test, False);
    }
    void key(KeySym symbol, bool down) {
        // The keysym is mapped to this server's keycode before the event is faked.
        XTestFakeKeyEvent(test, XKeysymToKeycode(test, symbol), down ? True : False, CurrentTime);
        XSync(test, False);
    }
    void release() {
        // Buttons 1 to 3 and left Control are released whether or not they are held.
        for (unsigned b = 1; b <= 3; ++b) {
            button(b, false);
        }
        key(XK_Control_L, false);
    }
    // A press at an editor position, held until the host's first idle call
    // from inside the control's tracking loop.
    void heldClick(int x, int y) {
        // The release is faked from inside the plug-in's first idle callback. The control thus
        // sees the press, then sees the button go up and ends its tracking loop.
        onHostIdle = [this] { button(1, false); };
        movePointer(clientX + x, clientY + y);
        button(1, true);
        // The press is delivered during effEditIdle, which returns only after the click and its
        // tracking loop are done.
        idle();
        // Cleared before release(), so a later idle does not release again.
        onHostIdle = nullptr;
        release();
    }
    Point pointer() {
        Window root, child;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // Only the root coordinates are kept; the child and window-relative values are ignored.
        XQueryPointer(test, DefaultRootWindow(test), &root, &child, &x, &y, &wx, &wy, &mask);
        return Point(x, y);
    }
    bool cursorBlank() {
        // XFixes returns the current cursor's image as ARGB values, and the caller frees it.
        XFixesCursorImage* cursor = XFixesGetCursorImage(test);
        if (cursor == nullptr) {
            return false;
        }
        bool blank = true;
        for (int i = 0; i < cursor->width * cursor->height; ++i) {
            // Blank means every pixel has alpha 0, so a cursor with any visible pixel fails.
            blank = blank && (cursor->pixels[i] & 0xFF000000ul) == 0;
        }
        XFree(cursor);
        return blank;
    }

    Display* test = nullptr;
    Window frame = 0;
    Window client = 0;
    std::size_t rootChildrenBefore = 0;
    AEffect* effect = nullptr;
    bool open = false;
};

// First confirms the reported editor rect matches the client size, then compares pixels.
TEST_F(X11EditorTest, TheSceneShowsExactlyAsTheSoftwareBackendRendersIt) {
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(effEditGetRect, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, editorWidth);
    EXPECT_EQ(rect->bottom - rect->top, editorHeight);
    openEditor();
    ASSERT_NE(editorWindow(), Window(0));
    // The scripted scene drives the effect and idles the editor after each step, so the window
    // shows its final state.
    scene::play(effect, [this] { idle(); });
    const Capture shown = editorPixels();
    Capture reference;
    ASSERT_TRUE(readBmp(ORVANTA_EDITOR_REFERENCE, reference));
    // Zero differing pixels: the X11 window must show exactly the reference image.
    EXPECT_EQ(differingPixels(shown, reference), 0);

    // The whole host window, for the README.
    const Capture screenshot = grab(test, frame, editorWidth + 2 * border, editorHeight + titleHeight + border);
    std::vector<std::uint32_t> surface;
    for (std::uint32_t p : screenshot.pixels) {
        // Swaps red and blue, turning 0xRRGGBB into 0xBBGGRR. The frame colour 0x2b2f36 is thus
        // stored as 0x362f2b, the order the PNG writer's surface takes.
        surface.push_back(((p >> 16) & 0xff) | (p & 0xff00) | ((p & 0xff) << 16));
    }
    raster::savePng(raster::PixelView{screenshot.width, screenshot.height, surface.data()}, ORVANTA_X11_SCREENSHOT);
}

TEST_F(X11EditorTest, AHeldClickOnTheModeSwitchIsOneEditOfParameterFour) {
    openEditor();
    const Capture before = editorPixels();
    // Editor point (90, 209) is root point (396, 553).
    heldClick(90, 209);
    // One click moves parameter 4 from 0 to 1, between a begin and an end edit that both carry opt
    // 0.
    const std::vector<HostEvent> expected = {
        {audioMasterBeginEdit, 4, 0.0f}, {audioMasterAutomate, 4, 1.0f}, {audioMasterEndEdit, 4, 0.0f}};
    EXPECT_EQ(hostEvents, expected);
    EXPECT_EQ(parameter(4), 1.0f);
    idle();
    // After one more idle, the switch's new state must have changed at least one pixel.
    EXPECT_GT(differingPixels(editorPixels(), before), 0); // "smooth" shown
}

TEST_F(X11EditorTest, DraggingTheMakeUpAreaUpRaisesTheParameterAndRestoresTheCursor) {
    openEditor();
    // The drag must start from 0 for the expected 0.5 below to hold.
    ASSERT_EQ(parameter(1), 0.0f);
    // The handle is 12 pixels high, so the grab anchor is row 202 + 6 - 1 =
    // 207; at row 211 the drag's target equals the start value 0.
    const Point start(clientX + 228, clientY + 211);
    // pass counts idle callbacks from inside the drag's loop; only the first and the third act.
    int pass = 0;
    bool hidden = false;
    onHostIdle = [&] {
        ++pass;
        if (pass == 1) {
            // The first idle moves the pointer 200 pixels up. At 1/400 of the range per pixel,
            // that is half the range.
            movePointer(start.h, start.v - 200);
        } else if (pass == 3) {
            // On the third idle the cursor is sampled while the drag is still running, then the
            // button is released to end it.
            hidden = cursorBlank();
            button(1, false);
        }
    };
    // The press is only faked here; idle() delivers it and returns once the tracking loop ends.
    movePointer(start.h, start.v);
    button(1, true);
    idle();
    onHostIdle = nullptr;
    // One pixel of pointer travel is 1 / 400 of the range.
    EXPECT_NEAR(parameter(1), 0.5f, 1.0f / 400.0f);
    // At least a begin, one automate and an end.
    ASSERT_GE(hostEvents.size(), 3u);
    EXPECT_EQ(hostEvents.front(), (HostEvent{audioMasterBeginEdit, 1, 0.0f}));
    EXPECT_EQ(hostEvents.back(), (HostEvent{audioMasterEndEdit, 1, 0.0f}));
    // Every event between the first and the last must be an automate of parameter 1.
    for (std::size_t i = 1; i + 1 < hostEvents.size(); ++i) {
        EXPECT_EQ(hostEvents[i].opcode, audioMasterAutomate);
        EXPECT_EQ(hostEvents[i].index, 1);
    }
    // The last automate must carry the final value exactly.
    EXPECT_EQ(hostEvents[hostEvents.size() - 2].value, parameter(1));
    // The cursor must be hidden during the drag and visible again afterwards.
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(cursorBlank());
    // The pointer must be back where the drag began, although it was moved 200 pixels up during
    // it.
    EXPECT_EQ(pointer().h, start.h);
    EXPECT_EQ(pointer().v, start.v);

    // Control-click: back to the default, no edit bracket.
    effect->setParameter(effect, 1, 0.8f);
    idle();
    // Cleared so only the control-click's notifications are compared.
    hostEvents.clear();
    movePointer(start.h, start.v);
    // Control is held while pressing; release() below lets go of both.
    key(XK_Control_L, true);
    button(1, true);
    idle();
    release();
    EXPECT_EQ(parameter(1), 0.5f);
    // Exactly one automate with 0.5, and no begin or end.
    EXPECT_EQ(hostEvents, (std::vector<HostEvent>{{audioMasterAutomate, 1, 0.5f}}));
}

TEST_F(X11EditorTest, TheCreditsSwitchChangesTheImageButNoParameter) {
    openEditor();
    const Capture before = editorPixels();
    std::vector<float> values;
    for (int i = 0; i < 5; ++i) {
        values.push_back(parameter(i));
    }
    heldClick(200, 247);
    idle();
    EXPECT_GT(differingPixels(editorPixels(), before), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(parameter(i), values[std::size_t(i)]);
    }
    // Only automate notifications are ruled out here; the value loop above already shows that no
    // parameter moved.
    for (const HostEvent& event : hostEvents) {
        EXPECT_NE(event.opcode, audioMasterAutomate);
    }
}

// Every reopened editor must look exactly like the first one.
TEST_F(X11EditorTest, ClosingAndReopeningTenTimesLeavesNoWindows) {
    openEditor();
    const Capture first = editorPixels();
    closeEditor();
    for (int i = 0; i < 10; ++i) {
        openEditor();
        // Each open must create exactly one child window under the client.
        EXPECT_EQ(childrenOf(test, client).size(), 1u);
        EXPECT_EQ(differingPixels(editorPixels(), first), 0);
        closeEditor();
        EXPECT_TRUE(childrenOf(test, client).empty());
    }
    // Closed editors leave no top-level windows behind either: the root gains only the frame since
    // SetUp.
    EXPECT_EQ(childrenOf(test, DefaultRootWindow(test)).size(), rootChildrenBefore + 1); // our frame only
}

// Runs without the fixture. DISPLAY is unset before instantiation, so the effect is created as in
// a process with no display.
TEST(X11EditorWithoutDisplay, LoadsProcessesAndRefusesTheEditor) {
    ASSERT_TRUE(module().loaded()) << module().error();
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    AEffect* effect = module().instantiate(host);
    ASSERT_NE(effect, nullptr);
    // Sets the sample rate and resumes before processing.
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    // Both channels read the same 0.25 buffer and write into the same output buffer.
    std::vector<float> in(512, 0.25f), out(512, 0.0f);
    float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {out.data(), out.data()};
    effect->processReplacing(effect, inputs, outputs, 512);
    // Passes any non-null parent handle; with no display the editor must refuse with 0.
    EXPECT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t(0x1234)), 0.0f), 0);
    // Idle and close after a refused open must still return normally.
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->processReplacing(effect, inputs, outputs, 512);
    // After two blocks of constant input the last output sample must be non-zero, showing the
    // effect processes without a display.
    EXPECT_NE(out[511], 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    // DISPLAY is put back only if it was set and non-empty.
    if (!saved.empty()) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
}

} // namespace
