// The software surface: GDI-shaped devices, pens, brushes, fonts, images and
// drawing on in-memory pixels, with a stand-in for the blending library's
// colour-keyed blit. Both native window systems (the headless one and X11)
// draw through it; they only decide where the pixels are shown.
#if !defined(ORVANTA_GUI_SOFTWARE_SURFACE)
#error "the software surface is built only for the software and x11 backends"
#endif

#include <cstring>
#include <vector>

#include "gui/BitmapResources.h"
#include "gui/platform/Backend.h"
#include "gui/platform/software/SoftwarePlatform.h"
#include "gui/platform/software/SoftwareTypes.h"

namespace {

// Stock objects live as long as the program and carry the stock flag as their last field, so
// deletePen, deleteBrush and deleteFont pass over them; every new device starts with the black
// pen, the white brush and the font below.
PlatformPen stockBlackPen{platform::PenStyle::solid, 1, 0, false, true};
// Differs from the black pen only in its fourth field; nullPen hands this object out and, being
// stock, it is never deleted.
PlatformPen stockNullPen{platform::PenStyle::solid, 1, 0, true, true};
PlatformBrush stockWhiteBrush{0xFFFFFF, true};
PlatformFont stockSystemFont{FontDescription{-12, 700, false, false, false, "Arial"}, "Arial", true};

// loadLibrary reads this flag on every call, and setBlendLibraryAvailable changes it; a handle
// already returned still works with findSymbol after the flag turns false.
bool blendLibraryAvailable = true;
// The flag's address serves as the only library handle: findSymbol accepts just this value and
// never reads through it.
PlatformLibrary* const blendLibraryHandle = reinterpret_cast<PlatformLibrary*>(&blendLibraryAvailable);

bool colourKeyedBlit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, std::int32_t sourceWidth,
                     std::int32_t sourceHeight, std::uint32_t key) {
    // There is no stretching, so source and destination sizes must match: copying 16x16 to 16x16
    // succeeds, while 16x16 to 32x32 returns false and draws nothing. Null devices also return
    // false.
    if (destination == nullptr || source == nullptr || width != sourceWidth || height != sourceHeight) {
        return false;
    }
    software::keyedBlit(destination, x, y, width, height, source, sourceX, sourceY, key);
    return true;
}

using KeyedBlitFunction = decltype(&colourKeyedBlit);

// Returned for the AlphaBlend symbol so that looking it up succeeds; it draws nothing.
void alphaBlendStandIn() {}

} // namespace

namespace software {

// The caller owns the device; the stock pen, brush and font it starts with are shared, and this
// function sets no image.
PlatformDevice* newDevice() {
    auto* device = new PlatformDevice;
    device->pen = &stockBlackPen;
    device->brush = &stockWhiteBrush;
    device->font = &stockSystemFont;
    return device;
}

} // namespace software

namespace platform {

// The source device is ignored. The device owns a 1x1 monochrome default image, as a fresh
// platform memory device would, so images made compatible with it are monochrome until a colour
// image is selected.
DeviceHandle createCompatibleDevice(DeviceHandle) {
    PlatformDevice* device = software::newDevice();
    device->defaultImage = new PlatformImage(1, 1, true);
    device->image = device->defaultImage;
    return device;
}

// Frees only the default image: images selected in stay with their creators, and the pen, brush
// and font are not touched. A null device is ignored.
void deleteDevice(DeviceHandle device) {
    if (device != nullptr) {
        delete device->defaultImage;
        delete device;
    }
}

PenHandle currentPen(DeviceHandle device) { return device->pen; }
BrushHandle currentBrush(DeviceHandle device) { return device->brush; }
FontHandle currentFont(DeviceHandle device) { return device->font; }

// A null handle leaves the selection unchanged but still returns the current object, so restoring
// with the returned handle is harmless; selectBrush and selectFont behave the same way.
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

// Window devices draw onto their window's surface and refuse images, returning null, as a null
// image does; otherwise the previous image is returned so the caller can select it back.
ImageHandle selectImage(DeviceHandle device, ImageHandle image) {
    if (device->window != nullptr || image == nullptr) {
        return nullptr;
    }
    ImageHandle previous = device->image;
    device->image = image;
    return previous;
}

void setOpaqueBackground(DeviceHandle device, bool opaque) { device->opaque = opaque; }

std::uint32_t setBackgroundColour(DeviceHandle device, std::uint32_t colour) {
    std::uint32_t previous = device->background;
    // Only the low 24 bits are kept, so 0x01336699 is stored as 0x336699; the previous value is
    // returned for restoring.
    device->background = colour & 0xFFFFFFu;
    return previous;
}

std::uint32_t setTextColour(DeviceHandle device, std::uint32_t colour) {
    std::uint32_t previous = device->text;
    device->text = colour & 0xFFFFFFu;
    return previous;
}

PenHandle createPen(PenStyle style, std::int32_t width, std::uint32_t colour) {
    // Pens made here are not stock, so deletePen frees them; the colour is masked to 24 bits.
    return new PlatformPen{style, width, colour & 0xFFFFFFu, false, false};
}

PenHandle nullPen() { return &stockNullPen; }

BrushHandle createSolidBrush(std::uint32_t colour) { return new PlatformBrush{colour & 0xFFFFFFu, false}; }

// The face name is copied into the font's own string, with Arial when none is given, so the
// caller's buffer need not outlive the call.
FontHandle createFont(const FontDescription& description) {
    auto* font = new PlatformFont;
    font->description = description;
    font->face = description.face != nullptr ? description.face : "Arial";
    font->description.face = nullptr; // the copy above owns the name
    return font;
}

// Null and stock handles are skipped, so passing back a handle from nullPen or from a device's
// initial selection deletes nothing.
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

// Draws from the position left by moveTo or the previous lineTo, then moves there, so calls chain
// into a polyline: moveTo(0,0), lineTo(5,0), lineTo(5,5) draws two segments.
void lineTo(DeviceHandle device, std::int32_t x, std::int32_t y) {
    software::drawLine(device, device->position, Point(x, y));
    device->position = Point(x, y);
}

// A null brush draws nothing; only the brush's colour is used.
void fillRect(DeviceHandle device, const Rect& area, BrushHandle brush) {
    if (brush != nullptr) {
        software::fillArea(device, area, brush->colour);
    }
}

void drawText(DeviceHandle device, const char* text, const Rect& area, std::int32_t alignment) {
    software::drawTextLine(device, text, area, alignment);
}

void blit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
          DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, RasterOp op) {
    software::blitBlock(destination, x, y, width, height, source, sourceX, sourceY, op);
}

ImageHandle createCompatibleImage(DeviceHandle device, std::int32_t width, std::int32_t height) {
    // Like the platform: compatible with a fresh memory device means monochrome.
    bool mono = device != nullptr && device->image != nullptr && device->image->monochrome;
    return new PlatformImage(width, height, mono);
}

ImageHandle createMonochromeImage(std::int32_t width, std::int32_t height) {
    return new PlatformImage(width, height, true);
}

// Decodes the BMP bytes stored under this id into a colour image; an unknown id, or a file
// decodeBmp cannot read, gives null.
ImageHandle loadImageResource(std::int32_t id) {
    const BitmapResource* resource = findBitmapResource(id);
    if (resource == nullptr) {
        return nullptr;
    }
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    if (!software::decodeBmp(resource->data, resource->size, width, height, pixels)) {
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

// Only this exact name, compared case-sensitively, loads, and only while the flag allows it; any
// other name gives null.
LibraryHandle loadLibrary(const char* name) {
    if (blendLibraryAvailable && name != nullptr && std::strcmp(name, "msimg32.dll") == 0) {
        return blendLibraryHandle;
    }
    return nullptr;
}

// Symbols resolve only against the handle from loadLibrary; TransparentBlt maps to
// colourKeyedBlit, whose signature callTransparentBlit casts the entry back to.
void* findSymbol(LibraryHandle library, const char* name) {
    if (library != blendLibraryHandle || name == nullptr) {
        return nullptr;
    }
    if (std::strcmp(name, "TransparentBlt") == 0) {
        return reinterpret_cast<void*>(&colourKeyedBlit);
    }
    if (std::strcmp(name, "AlphaBlend") == 0) {
        return reinterpret_cast<void*>(&alphaBlendStandIn);
    }
    return nullptr;
}

void freeLibrary(LibraryHandle) {}

// Always reports the NT family, the case in which the colour-keyed blit is used.
bool isNtFamily() { return true; }

bool callTransparentBlit(void* entry, DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY,
                         std::int32_t sourceWidth, std::int32_t sourceHeight, std::uint32_t keyColour) {
    // The entry has to be the one findSymbol gave for TransparentBlt, since the call goes through
    // colourKeyedBlit's exact signature.
    auto function = reinterpret_cast<KeyedBlitFunction>(entry);
    return function(destination, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, keyColour);
}

} // namespace platform

namespace software {

void setBlendLibraryAvailable(bool available) { blendLibraryAvailable = available; }

// The view points into the image's pixel vector, so it stays valid only while the image lives and
// is not resized; a null image gives an empty view with null pixels.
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

// The face pointer is set to the font's own string, so it is valid only as long as the font; a
// null font gives a default description with a null face.
FontDescription fontDescription(FontHandle font) {
    FontDescription description = font != nullptr ? font->description : FontDescription();
    description.face = font != nullptr ? font->face.c_str() : nullptr;
    return description;
}

std::string fontFace(FontHandle font) { return font != nullptr ? font->face : std::string(); }

FontHandle selectedFont(DeviceHandle device) { return device != nullptr ? device->font : nullptr; }

} // namespace software
