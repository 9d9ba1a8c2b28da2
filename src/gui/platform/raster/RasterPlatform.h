// The raster surface's own interface, for tests and native tools: pixel
// access to images and devices, how text is rendered, and PNG/BMP files.
// Any thread, for surfaces that thread owns; setTextAntialiasing only while
// no other thread draws text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/FontTable.h"
#include "gui/PlatformHandles.h"

namespace raster {

// Pixels are platform colour values: red + 256 green + 65536 blue.
struct PixelView {
    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint32_t* pixels = nullptr; // row-major, top row first
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

PixelView pixelsOf(ImageHandle image);
// The image selected into a device (a window's surface for window devices).
PixelView pixelsOf(DeviceHandle device);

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

} // namespace raster
