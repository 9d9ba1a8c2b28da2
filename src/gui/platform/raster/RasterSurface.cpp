// The raster surface: GDI-shaped devices, pens, brushes, fonts, images and
// drawing on in-memory pixels, with a colour-keyed blit of its own. Both
// native window systems (headless and x11) draw through it; they only decide
// where the pixels are shown.
#if !defined(ORVANTA_GUI_RASTER_SURFACE)
#error "the raster surface is built only for the headless and x11 window systems"
#endif

#include <vector>

#include "gui/BitmapResources.h"
#include "gui/platform/Surface.h"
#include "gui/platform/raster/RasterPlatform.h"
#include "gui/platform/raster/RasterTypes.h"

namespace {

// Shared by every device; deletePen, deleteBrush and deleteFont skip objects whose stock flag is
// set, so these are never freed.
PlatformPen stockBlackPen{platform::PenStyle::solid, 1, 0, false, true};
PlatformPen stockNullPen{platform::PenStyle::solid, 1, 0, true, true};
PlatformBrush stockWhiteBrush{0xFFFFFF, true};
PlatformFont stockSystemFont{FontDescription{-12, 700, false, false, false, "Arial"}, "Arial", true};

} // namespace

namespace raster {

// A device with the stock pen, brush and font but no clip; callers attach an image, either a
// window surface or a default image, and free it with delete or deleteDevice.
PlatformDevice* newDevice() {
    auto* device = new PlatformDevice;
    device->pen = &stockBlackPen;
    device->brush = &stockWhiteBrush;
    device->font = &stockSystemFont;
    return device;
}

} // namespace raster

namespace platform {

// The memory device owns a 1x1 monochrome default image, so createCompatibleImage on a fresh
// memory device yields a monochrome image.
DeviceHandle createCompatibleDevice(DeviceHandle) {
    PlatformDevice* device = raster::newDevice();
    device->defaultImage = new PlatformImage(1, 1, true);
    device->image = device->defaultImage;
    return device;
}

// Frees the default image the device owns, never an image selected into it.
void deleteDevice(DeviceHandle device) {
    if (device != nullptr) {
        delete device->defaultImage;
        delete device;
    }
}

PenHandle currentPen(DeviceHandle device) { return device->pen; }
BrushHandle currentBrush(DeviceHandle device) { return device->brush; }
FontHandle currentFont(DeviceHandle device) { return device->font; }

// A null pen is ignored but the current one is still returned, so passing null queries without
// changing anything; the brush and font selectors behave the same way.
PenHandle selectPen(DeviceHandle device, PenHandle pen) {
    PenHandle previous = device->pen;
    if (pen != nullptr) {
        device->pen = pen;
    }
    return previous;
}

BrushHandle selectBrush(DeviceHandle device, BrushHandle brush) {
    BrushHandle previous = device->brush;
    if (brush != nullptr) {
        device->brush = brush;
    }
    return previous;
}

FontHandle selectFont(DeviceHandle device, FontHandle font) {
    FontHandle previous = device->font;
    if (font != nullptr) {
        device->font = font;
    }
    return previous;
}

// Window devices keep their window surface, so selecting into one returns null, as does a null
// image; otherwise the previous image is returned so the caller can select it back.
ImageHandle selectImage(DeviceHandle device, ImageHandle image) {
    if (device->window != nullptr || image == nullptr) {
        return nullptr;
    }
    ImageHandle previous = device->image;
    device->image = image;
    return previous;
}

void setOpaqueBackground(DeviceHandle device, bool opaque) { device->opaque = opaque; }

// Stored masked to 24 bits; the previous colour is returned so the caller can restore it.
std::uint32_t setBackgroundColour(DeviceHandle device, std::uint32_t colour) {
    std::uint32_t previous = device->background;
    device->background = colour & 0xFFFFFFu;
    return previous;
}

std::uint32_t setTextColour(DeviceHandle device, std::uint32_t colour) {
    std::uint32_t previous = device->text;
    device->text = colour & 0xFFFFFFu;
    return previous;
}

// A non-stock pen the caller owns and frees with deletePen.
PenHandle createPen(PenStyle style, std::int32_t width, std::uint32_t colour) {
    return new PlatformPen{style, width, colour & 0xFFFFFFu, false, false};
}

PenHandle nullPen() { return &stockNullPen; }

BrushHandle createSolidBrush(std::uint32_t colour) { return new PlatformBrush{colour & 0xFFFFFFu, false}; }

// Copies the face name into the font's own string, defaulting to Arial, then clears the
// description's pointer so the font keeps no pointer into the caller's memory; fontDescription
// restores face from that copy.
FontHandle createFont(const FontDescription& description) {
    auto* font = new PlatformFont;
    font->description = description;
    font->face = description.face != nullptr ? description.face : "Arial";
    font->description.face = nullptr; // the copy above owns the name
    return font;
}

void deletePen(PenHandle pen) {
    if (pen != nullptr && !pen->stock) {
        delete pen;
    }
}

void deleteBrush(BrushHandle brush) {
    if (brush != nullptr && !brush->stock) {
        delete brush;
    }
}

void deleteFont(FontHandle font) {
    if (font != nullptr && !font->stock) {
        delete font;
    }
}

void moveTo(DeviceHandle device, std::int32_t x, std::int32_t y) { device->position = Point(x, y); }

// Draws from the current position and then moves it to the end point, so consecutive calls join;
// the end pixel itself is left for the next segment.
void lineTo(DeviceHandle device, std::int32_t x, std::int32_t y) {
    raster::drawLine(device, device->position, Point(x, y));
    device->position = Point(x, y);
}

// Uses only the brush passed in, not the device's selected brush; a null brush fills nothing.
void fillRect(DeviceHandle device, const Rect& area, BrushHandle brush) {
    if (brush != nullptr) {
        raster::fillArea(device, area, brush->colour);
    }
}

void drawText(DeviceHandle device, const char* text, const Rect& area, std::int32_t alignment) {
    raster::drawTextLine(device, text, area, alignment);
}

void blit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
          DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, RasterOp op) {
    raster::blitBlock(destination, x, y, width, height, source, sourceX, sourceY, op);
}

// Returns false only for a null device; otherwise it returns true even when nothing lies inside
// either surface.
bool keyedBlit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, std::uint32_t keyColour) {
    if (destination == nullptr || source == nullptr) {
        return false;
    }
    raster::keyedBlock(destination, x, y, width, height, source, sourceX, sourceY, keyColour);
    return true;
}

ImageHandle createCompatibleImage(DeviceHandle device, std::int32_t width, std::int32_t height) {
    // Like the platform: compatible with a fresh memory device means monochrome.
    bool mono = device != nullptr && device->image != nullptr && device->image->monochrome;
    // A null device, or one without an image, gives a colour image.
    return new PlatformImage(width, height, mono);
}

ImageHandle createMonochromeImage(std::int32_t width, std::int32_t height) {
    return new PlatformImage(width, height, true);
}

// Decodes the bitmap resource into a new colour image that the caller deletes; returns null for an
// unknown id or a file that decodeBmp rejects.
ImageHandle loadImageResource(std::int32_t id) {
    const BitmapResource* resource = findBitmapResource(id);
    if (resource == nullptr) {
        return nullptr;
    }
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    if (!raster::decodeBmp(resource->data, resource->size, width, height, pixels)) {
        return nullptr;
    }
    auto* image = new PlatformImage(width, height, false);
    image->pixels = std::move(pixels);
    return image;
}

bool imageSize(ImageHandle image, std::int32_t& width, std::int32_t& height) {
    if (image == nullptr) {
        return false;
    }
    width = image->width;
    height = image->height;
    return true;
}

void deleteImage(ImageHandle image) { delete image; }

} // namespace platform

namespace raster {

// Points straight into the image's pixels, so the view is valid only while the image lives.
PixelView pixelsOf(ImageHandle image) {
    if (image == nullptr) {
        return {};
    }
    return {image->width, image->height, image->pixels.data()};
}

PixelView pixelsOf(DeviceHandle device) {
    if (device == nullptr || device->image == nullptr) {
        return {};
    }
    return pixelsOf(device->image);
}

// face points into the font's own string, so the description is valid only while the font lives; a
// null font gives a default description with no face.
FontDescription fontDescription(FontHandle font) {
    FontDescription description = font != nullptr ? font->description : FontDescription();
    description.face = font != nullptr ? font->face.c_str() : nullptr;
    return description;
}

std::string fontFace(FontHandle font) { return font != nullptr ? font->face : std::string(); }

FontHandle selectedFont(DeviceHandle device) { return device != nullptr ? device->font : nullptr; }

} // namespace raster
