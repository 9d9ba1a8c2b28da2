/*
 * Implements the test surface on the headless platform, with no real windowing system behind it.
 * Canvas selects a fresh image into a device, fills it with one colour, and reads its pixels back.
 * Host windows, painting and capture all go through the headless layer. A captured buffer is
 * written out as a PNG.
 */
#include <algorithm>

#include "gui/platform/Surface.h"
#include "gui/platform/headless/HeadlessPlatform.h"
#include "support/TestSurface.h"

Canvas::Canvas(std::int32_t width, std::int32_t height, const Colour& fill) : w(width), h(height) {
    deviceHandle = platform::createCompatibleDevice(nullptr);
    image = platform::createCompatibleImage(nullptr, width, height);
    // The image that was selected before is kept so the destructor can select it back before it
    // deletes the image and the device.
    previous = platform::selectImage(deviceHandle, image);
    BrushHandle brush = platform::createSolidBrush(fill.platformValue());
    platform::fillRect(deviceHandle, Rect(0, 0, width, height), brush);
    platform::deleteBrush(brush);
}

Canvas::~Canvas() {
    platform::selectImage(deviceHandle, previous);
    platform::deleteImage(image);
    platform::deleteDevice(deviceHandle);
}

std::uint32_t Canvas::at(std::int32_t x, std::int32_t y) const { return headless::pixelsOf(deviceHandle).at(x, y); }

WindowHandle createHostWindow(const Rect& screenRect) { return headless::createHostWindow(screenRect); }

void destroyHostWindow(WindowHandle window) { headless::destroyHostWindow(window); }

// Nothing is queued here, so processing messages only means painting the windows that are waiting
// to be painted.
void processPendingMessages() { headless::paintPending(); }

std::vector<std::uint32_t> captureWindow(WindowHandle frameWindow, std::int32_t width, std::int32_t height) {
    headless::PixelView view = headless::pixelsOf(frameWindow);
    // The buffer always has the requested size and is zero-filled. Only the part that overlaps the
    // view is copied. For example, a 100x50 request on an 80x60 view copies 80 columns of rows 0
    // to 49 and leaves columns 80 to 99 at zero. Rows stay spaced by the requested width.
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height), 0);
    for (std::int32_t y = 0; y < std::min(height, view.height); ++y) {
        for (std::int32_t x = 0; x < std::min(width, view.width); ++x) {
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = view.at(x, y);
        }
    }
    return pixels;
}

bool saveCapture(const std::vector<std::uint32_t>& pixels, std::int32_t width, std::int32_t height,
                 const std::string& path) {
    // The ".png" suffix is added here, and the result is what savePng answers.
    return raster::savePng({width, height, pixels.data()}, path + ".png");
}

void prepareResources() {}

const char* backendName() { return "software"; }
