// What stands behind the drawing handles of the raster surface, shared by
// the window systems built on it (headless, x11). Internal to those backends;
// each window system defines its own PlatformWindow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/FontTable.h"
#include "gui/PlatformHandles.h"
#include "gui/Point.h"
#include "gui/Rect.h"
#include "gui/platform/Surface.h"

// A pixel surface: colour images hold 0x00BBGGRR values, monochrome ones
// 0 (black) or 0xFFFFFF (white).
struct PlatformImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool monochrome = false;
    std::vector<std::uint32_t> pixels;

    PlatformImage(std::int32_t w, std::int32_t h, bool mono)
        : width(w > 0 ? w : 0), height(h > 0 ? h : 0), monochrome(mono),
          pixels(std::size_t(width) * std::size_t(height), 0) {}
};

struct PlatformPen {
    platform::PenStyle style = platform::PenStyle::solid;
    std::int32_t width = 1;
    std::uint32_t colour = 0;
    bool none = false;
    bool stock = false;
};

struct PlatformBrush {
    std::uint32_t colour = 0;
    bool stock = false;
};

struct PlatformFont {
    FontDescription description;
    std::string face;
    bool stock = false;
};

struct PlatformDevice {
    PlatformImage* image = nullptr;
    PlatformImage* defaultImage = nullptr; // the 1 x 1 monochrome image of a fresh memory device
    PlatformWindow* window = nullptr;
    Rect clip; // drawing limit inside the image; whole image when empty
    bool hasClip = false;
    PlatformPen* pen = nullptr;
    PlatformBrush* brush = nullptr;
    PlatformFont* font = nullptr;
    bool opaque = true;
    std::uint32_t background = 0xFFFFFF;
    std::uint32_t text = 0;
    Point position;
};

namespace raster {

// Raster operations on a device's surface, clipped to it. Rectangles are
// normalised and exclusive of right and bottom.
void fillArea(PlatformDevice* device, const Rect& area, std::uint32_t colour);
void drawLine(PlatformDevice* device, Point from, Point to);
void blitBlock(PlatformDevice* destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               PlatformDevice* source, std::int32_t sourceX, std::int32_t sourceY, platform::RasterOp op);
void keyedBlock(PlatformDevice* destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                PlatformDevice* source, std::int32_t sourceX, std::int32_t sourceY, std::uint32_t key);
void drawTextLine(PlatformDevice* device, const char* text, const Rect& area, std::int32_t alignment);
// Writes one pixel through the device's clip; monochrome surfaces store the
// nearest of black and white.
void putPixel(PlatformDevice* device, std::int32_t x, std::int32_t y, std::uint32_t colour);
bool textAntialiasing();
// A device with the stock pen, brush and font selected and no image.
PlatformDevice* newDevice();

} // namespace raster
