// Proves the real DLL's editor in a real Win32 host window (run under wine
// with a virtual display): effEditGetRect, effEditOpen into the host window,
// the first paint showing the background, the capture scene's spectrum bars
// and meter rows where the software backend puts them (the committed
// reference), and close and reopen. The window is read back with BitBlt from
// the child window's device context into a DIB section.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "BmpFile.h"
#include "EditorScene.h"
#include "TestHost.h"
#include "loader/PluginLibrary.h"

namespace {

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Lets the window system catch up (wine turns X exposures into paints).
void settle() {
    for (int i = 0; i < 20; ++i) {
        pumpMessages();
        Sleep(10);
    }
    pumpMessages();
}

HWND createHostWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "OrvantaTestHost";
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    RegisterClassA(&windowClass);
    RECT area{0, 0, 411, 256};
    AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowA("OrvantaTestHost", "Orvanta3 test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    settle();
    return window;
}

Capture capture(HWND window) {
    Capture image;
    RECT client;
    GetClientRect(window, &client);
    image.width = client.right;
    image.height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDevice = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDevice);
    HBITMAP section = CreateDIBSection(windowDevice, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, section);
    BitBlt(memory, 0, 0, image.width, image.height, windowDevice, 0, 0, SRCCOPY);
    GdiFlush();
    const std::uint32_t* pixels = static_cast<const std::uint32_t*>(bits); // 0x00RRGGBB
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height);
    SelectObject(memory, previous);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(window, windowDevice);
    for (std::uint32_t& p : image.pixels) {
        p &= 0xffffffu;
    }
    return image;
}

int differingPixels(const Capture& a, const Capture& b, const scene::Area& area) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            count += a.at(x, y) != b.at(x, y) ? 1 : 0;
        }
    }
    return count;
}

// Rows of column x in [top, bottom) painted in `colour`.
int litRows(const Capture& image, int x, int top, int bottom, std::uint32_t colour) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        count += image.at(x, y) == colour ? 1 : 0;
    }
    return count;
}

class WineEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
        effect = library.instantiate(testHost);
        ASSERT_NE(effect, nullptr);
        ASSERT_TRUE(readBmp(ORVANTA_EDITOR_REFERENCE, reference));
        hostWindow = createHostWindow();
        ASSERT_NE(hostWindow, nullptr);
    }
    void TearDown() override {
        if (effect != nullptr) {
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        DestroyWindow(hostWindow);
        pumpMessages();
    }
    HWND openEditor() {
        EXPECT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, hostWindow, 0.0f), 1);
        settle();
        return GetWindow(hostWindow, GW_CHILD);
    }

    PluginLibrary library;
    AEffect* effect = nullptr;
    Capture reference;
    HWND hostWindow = nullptr;
};

TEST_F(WineEditor, OpensPaintsPlaysClosesAndReopens) {
    EXPECT_EQ(effect->flags & effFlagsHasEditor, effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 411);
    EXPECT_EQ(rect->bottom - rect->top, 256);

    HWND editorWindow = openEditor();
    ASSERT_NE(editorWindow, nullptr);
    char className[64] = "";
    GetClassNameA(editorWindow, className, sizeof className);
    EXPECT_EQ(std::string(className).rfind("Plugin", 0), 0u) << className;

    // First paint: the background and the controls at rest.
    Capture first = capture(editorWindow);
    ASSERT_EQ(first.width, 411);
    ASSERT_EQ(first.height, 256);
    for (const scene::Area& area : scene::exactAreas) {
        EXPECT_EQ(differingPixels(first, reference, area), 0) << area.name;
    }

    scene::play(effect, [this] {
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        pumpMessages();
    });
    settle();
    const Capture played = capture(editorWindow);
    EXPECT_TRUE(writeBmp(played, std::string(ORVANTA_CAPTURE_OUTPUT) + ".bmp"));
    EXPECT_TRUE(writePng(played, std::string(ORVANTA_CAPTURE_OUTPUT) + ".png"));
    for (const scene::Area& area : scene::exactAreas) {
        EXPECT_EQ(differingPixels(played, reference, area), 0) << area.name;
    }
    // Spectrum: every bar within a row of the software rendering (the C
    // runtimes' sin and log10 may round a last bit differently), the panel
    // between the bars identical.
    const std::uint32_t white = 0xffffff;
    int bars = 0;
    for (int x = scene::spectrumArea.left; x < scene::spectrumArea.right; ++x) {
        const int expected = litRows(reference, x, 60, 160, white);
        const int got = litRows(played, x, 60, 160, white);
        EXPECT_LE(std::abs(got - expected), 1) << "spectrum column " << x;
        bars += got > 0 ? 1 : 0;
        if ((x - 35) % 2 == 0) {
            EXPECT_EQ(differingPixels(played, reference, {"panel column", x, 60, x + 1, 160}), 0) << x;
        }
    }
    EXPECT_GE(bars, 4);
    // Meters: the same rows lit, and nothing else differs.
    for (int x = scene::meterArea.left; x < scene::meterArea.right; ++x) {
        EXPECT_EQ(litRows(played, x, 50, 160, 0xff0066), litRows(reference, x, 50, 160, 0xff0066)) << x;
        EXPECT_EQ(litRows(played, x, 50, 160, 0xd90057), litRows(reference, x, 50, 160, 0xd90057)) << x;
    }
    EXPECT_EQ(differingPixels(played, reference, scene::meterArea), 0);
    EXPECT_GT(litRows(played, 342 + 8, 50, 160, 0xff0066), 50);

    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    pumpMessages();
    EXPECT_FALSE(IsWindow(editorWindow));
    EXPECT_EQ(GetWindow(hostWindow, GW_CHILD), nullptr);

    HWND reopened = openEditor();
    ASSERT_NE(reopened, nullptr);
    const Capture again = capture(reopened);
    for (const scene::Area& area : scene::exactAreas) {
        EXPECT_EQ(differingPixels(again, reference, area), 0) << area.name;
    }
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    pumpMessages();
}

} // namespace
