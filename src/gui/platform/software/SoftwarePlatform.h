// The software backend's own interface, for tests and native tools: a
// headless window system driven by scripted input and a fake clock, pixel
// access to every surface, and PNG/BMP output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/FontTable.h"
#include "gui/PlatformHandles.h"
#include "gui/Point.h"
#include "gui/Rect.h"

namespace software {

// Pixels are platform colour values: red + 256 green + 65536 blue.
struct PixelView {
    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint32_t* pixels = nullptr; // row-major, top row first
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

PixelView pixelsOf(WindowHandle window);
PixelView pixelsOf(ImageHandle image);
// The image selected into a device (a window's surface for window devices).
PixelView pixelsOf(DeviceHandle device);

// Scripted input. onPoll runs before every read of the asynchronous button
// state, so a test can release a button after a given number of polls.
struct InputState {
    bool left = false;
    bool middle = false;
    bool right = false;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool buttonsSwapped = false;
    Point cursor;                     // screen position
    std::int32_t cursorShowCount = 0; // hidden while negative
    std::int32_t doubleClickTime = 500;
    std::uint32_t polls = 0;
    std::function<void()> onPoll;
};
InputState& input();

// The fake millisecond clock behind platform::tickCount; sleeping advances it.
struct Clock {
    std::uint32_t now = 0;
    std::uint32_t slept = 0;
    std::function<void(std::uint32_t)> onSleep;
};
Clock& clock();

// The OLE bracket's bookkeeping; failInitialize makes the next initialisations fail.
struct OleState {
    std::int32_t outstanding = 0;
    bool failInitialize = false;
};
OleState& ole();

// Whether the blending library "loads" (its colour-keyed blit is then used).
void setBlendLibraryAvailable(bool available);

// A top-level window standing for the host's; children open at its origin.
WindowHandle createHostWindow(const Rect& screenRect);
// Destroys the children (they see the window-destroyed notification), then the window.
void destroyHostWindow(WindowHandle window);
void moveWindow(WindowHandle window, const Point& screenTopLeft);
bool isWindowAlive(WindowHandle window);
bool isWindowClassRegistered(const char* className);
// The first child window of a host window, or null.
WindowHandle firstChild(WindowHandle parent);
// Marks an area for repainting (the whole client area for an empty rect).
void invalidate(WindowHandle window, const Rect& area = Rect());
// Runs every pending paint; returns how many ran.
std::int32_t paintPending();
// Moves the cursor over a client position, presses the physical button
// (1 left, 2 middle, 4 right) and delivers the button-press notification.
// The button stays down: a test releases it (for instance from onPoll).
void pressButton(WindowHandle window, const Point& clientPoint, std::int32_t physicalButton = 1);
// Drops onto a window with a registered drop target, as the platform's drag
// and drop would: text is one block of blockSize bytes; file names longer
// than the 1023 characters a name buffer holds are skipped.
bool dropText(WindowHandle window, const char* text, std::size_t blockSize);
bool dropFiles(WindowHandle window, const std::vector<std::string>& names);

// Text rendering with grey-level anti-aliasing (default) or without.
void setTextAntialiasing(bool enabled);
// What a font handle was made from (for checking the font table rules).
FontDescription fontDescription(FontHandle font);
std::string fontFace(FontHandle font);
FontHandle selectedFont(DeviceHandle device);

// Image files. 8-bit output needs at most 256 distinct colours and fails otherwise.
bool savePng(const PixelView& pixels, const std::string& path);
std::vector<unsigned char> encodeBmp(const PixelView& pixels, std::int32_t bitsPerPixel);
bool saveBmp(const PixelView& pixels, const std::string& path, std::int32_t bitsPerPixel);
// Decodes 8-bit palette and 24/32-bit uncompressed BMP files.
bool decodeBmp(const unsigned char* data, std::size_t size, std::int32_t& width, std::int32_t& height,
               std::vector<std::uint32_t>& pixels);

} // namespace software
