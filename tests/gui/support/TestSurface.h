// Backend-neutral helpers for the toolkit tests that run on both backends:
// an off-screen canvas to draw on, host windows, painting and pixel reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/Colour.h"
#include "gui/PlatformHandles.h"
#include "gui/Rect.h"

// An off-screen colour surface selected into its own device.
class Canvas {
  public:
    Canvas(std::int32_t width, std::int32_t height, const Colour& fill);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    DeviceHandle device() const { return deviceHandle; }
    // The platform colour value (red + 256 green + 65536 blue) at x, y.
    std::uint32_t at(std::int32_t x, std::int32_t y) const;
    std::int32_t width() const { return w; }
    std::int32_t height() const { return h; }

  private:
    DeviceHandle deviceHandle;
    ImageHandle image;
    ImageHandle previous;
    std::int32_t w;
    std::int32_t h;
};

// A top-level window standing for the host's window, at a screen position.
WindowHandle createHostWindow(const Rect& screenRect);
void destroyHostWindow(WindowHandle window);
// Lets the window system deliver everything pending (paints first of all).
void processPendingMessages();
// A frame window's client pixels as platform colour values, row by row.
std::vector<std::uint32_t> captureWindow(WindowHandle frameWindow, std::int32_t width, std::int32_t height);
bool saveCapture(const std::vector<std::uint32_t>& pixels, std::int32_t width, std::int32_t height,
                 const std::string& path);
// Installs the test program's own images as bitmap resources where that is
// not automatic.
void prepareResources();
const char* backendName();
