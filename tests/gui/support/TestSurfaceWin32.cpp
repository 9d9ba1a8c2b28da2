/*
 * Implements the same test surface with Win32 GDI and USER calls. Canvas draws into a memory
 * device context holding a screen-compatible bitmap. Host windows are topmost popups of a class
 * that is registered once. Creating or destroying one pumps the message queue until it has been
 * quiet for 150 ms. A capture copies a window into a top-down 32-bit DIB section and reorders the
 * bytes to match what Canvas::at returns. saveCapture writes that buffer as a 24-bit BMP.
 */
#include <windows.h>

#include <cstdio>

#include "support/TestSurface.h"

Canvas::Canvas(std::int32_t width, std::int32_t height, const Colour& fill) : w(width), h(height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // The bitmap is made from the screen DC rather than the new memory DC, so it gets the screen's
    // colour format. A memory DC starts with a monochrome bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    previous = reinterpret_cast<ImageHandle>(SelectObject(memory, bitmap));
    RECT all = {0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(fill.platformValue());
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    deviceHandle = reinterpret_cast<DeviceHandle>(memory);
    image = reinterpret_cast<ImageHandle>(bitmap);
}

Canvas::~Canvas() {
    HDC memory = reinterpret_cast<HDC>(deviceHandle);
    SelectObject(memory, reinterpret_cast<HGDIOBJ>(previous));
    DeleteObject(reinterpret_cast<HGDIOBJ>(image));
    DeleteDC(memory);
}

std::uint32_t Canvas::at(std::int32_t x, std::int32_t y) const {
    // GetPixel answers a COLORREF with red in the low byte. The mask drops the top byte, so an
    // out-of-range point's CLR_INVALID reads as 0xFFFFFF.
    return GetPixel(reinterpret_cast<HDC>(deviceHandle), x, y) & 0xFFFFFFu;
}

namespace {

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

const char* hostClass() {
    // The static flag makes only the first call register the class. Later calls just answer the
    // class name.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = hostProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        // The gray stock brush paints the client area wherever no child covers it.
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        windowClass.lpszClassName = "OrvantaTestHost";
        RegisterClassA(&windowClass);
        registered = true;
    }
    return "OrvantaTestHost";
}

} // namespace

WindowHandle createHostWindow(const Rect& screenRect) {
    // A popup has no frame: its client area starts at its screen position.
    HWND window = CreateWindowExA(WS_EX_TOPMOST, hostClass(), "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                  screenRect.left, screenRect.top, screenRect.width(), screenRect.height(), nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    // Pumping here lets creation and first-paint messages run before the handle is returned.
    processPendingMessages();
    return reinterpret_cast<WindowHandle>(window);
}

void destroyHostWindow(WindowHandle window) {
    DestroyWindow(reinterpret_cast<HWND>(window));
    processPendingMessages();
}

void processPendingMessages() {
    // Paints come last in the queue and X events arrive with a delay: keep
    // pumping until the queue has stayed empty for a while.
    DWORD quietSince = GetTickCount();
    // Each quiet pass sleeps 5 ms, and any message restarts the clock. So messages at 0 ms and 40
    // ms make the call return at about 190 ms. The unsigned subtraction keeps this working when
    // the tick count wraps.
    while (GetTickCount() - quietSince < 150) {
        MSG message;
        bool any = false;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            any = true;
        }
        if (any) {
            quietSince = GetTickCount();
        }
        Sleep(5);
    }
}

std::vector<std::uint32_t> captureWindow(WindowHandle frameWindow, std::int32_t width, std::int32_t height) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height), 0);
    HWND window = reinterpret_cast<HWND>(frameWindow);
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // The blit must finish before the DIB bits are read on the CPU.
    GdiFlush();
    const auto* bgra = static_cast<const std::uint32_t*>(bits);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        std::uint32_t p = bgra[i];
        // Memory holds blue, green, red, unused, which reads as 0x00RRGGBB. Swapping the outer
        // bytes gives 0x00BBGGRR, the layout Canvas::at uses. For example, 0x00112233 becomes
        // 0x00332211.
        pixels[i] = ((p >> 16) & 0xff) | (p & 0xff00) | ((p & 0xff) << 16);
    }
    SelectObject(memory, previous);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(window, source);
    return pixels;
}

bool saveCapture(const std::vector<std::uint32_t>& pixels, std::int32_t width, std::int32_t height,
                 const std::string& path) {
    std::FILE* file = std::fopen((path + ".bmp").c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // Each 24-bit row is padded to a multiple of 4 bytes. A width of 5 gives 15 bytes, rounded up
    // to 16.
    const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) & ~3u;
    const std::uint32_t imageSize = stride * std::uint32_t(height);
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + imageSize;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height makes the image bottom-up, which is why the loop below writes the last row
    // first.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = imageSize;
    std::fwrite(&header, sizeof header, 1, file);
    std::fwrite(&info, sizeof info, 1, file);
    std::vector<unsigned char> row(stride, 0);
    for (std::int32_t y = height - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // Bytes go out as blue, green, red, taken from bits 16, 8 and 0 of each pixel.
            row[std::size_t(x) * 3] = static_cast<unsigned char>((p >> 16) & 0xff);
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>((p >> 8) & 0xff);
            row[std::size_t(x) * 3 + 2] = static_cast<unsigned char>(p & 0xff);
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    // The answer reflects whether closing the file succeeded.
    return std::fclose(file) == 0;
}

void prepareResources() {}

const char* backendName() { return "win32"; }
