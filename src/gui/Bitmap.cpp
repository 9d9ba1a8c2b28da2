/*
 * Draws a resource image into a drawing context, either copied or with one colour keyed out, and
 * keeps a process-wide count of live bitmaps. Each draw first clips the requested block to the
 * image with clipToImage. It then selects the image into a temporary device compatible with the
 * context's, blits from it, and puts the device's previous image back before deleting that device.
 * Bitmaps are destroyed only through dropReference, since the destructor is private.
 */
#include "gui/Bitmap.h"

#include "gui/DrawingContext.h"
#include "gui/platform/Surface.h"

std::atomic<std::int32_t> Bitmap::liveBitmaps{0};

namespace {

// The block to copy after cutting away what lies outside the image; false
// when nothing remains. Reading outside an image is what platforms disagree
// on (and what a software surface must never do).
struct Block {
    std::int32_t x, y, width, height, sourceX, sourceY;
};

// Clips only against the image, never against the device. Example: destination (10, 5) of 20 x 10,
// offset (0, 0), source (-3, 2), image 15 x 10. The negative sourceX moves x to 13 and width to 17
// with sourceX 0. Then 0 + 17 > 15 cuts width to 15, and 2 + 10 > 10 cuts height to 8.
bool clipToImage(const Rect& destination, const Point& source, std::int32_t imageWidth, std::int32_t imageHeight,
                 const Point& offset, Block& block) {
    block = {destination.left + offset.h,
             destination.top + offset.v,
             destination.width(),
             destination.height(),
             source.h,
             source.v};
    if (block.sourceX < 0) {
        block.x -= block.sourceX;
        block.width += block.sourceX;
        block.sourceX = 0;
    }
    if (block.sourceY < 0) {
        block.y -= block.sourceY;
        block.height += block.sourceY;
        block.sourceY = 0;
    }
    if (block.sourceX + block.width > imageWidth) {
        block.width = imageWidth - block.sourceX;
    }
    if (block.sourceY + block.height > imageHeight) {
        block.height = imageHeight - block.sourceY;
    }
    // An empty or negative destination, or a source wholly past the image's right or bottom edge,
    // leaves a size at or below zero and draws nothing.
    return block.width > 0 && block.height > 0;
}

} // namespace

Bitmap::Bitmap(std::int32_t resourceId) : resourceId(resourceId) {
    liveBitmaps.fetch_add(1, std::memory_order_relaxed);
    image = platform::loadImageResource(resourceId);
    // A missing image keeps the default 0 x 0, and a loaded one whose size cannot be read is also
    // set to 0 x 0, so clipToImage rejects every block.
    if (image != nullptr && !platform::imageSize(image, width, height)) {
        width = 0;
        height = 0;
    }
}

Bitmap::~Bitmap() {
    liveBitmaps.fetch_sub(1, std::memory_order_relaxed);
    if (image != nullptr) {
        platform::deleteImage(image);
    }
}

void Bitmap::dropReference() {
    if (referenceCount <= 0) {
        return;
    }
    if (--referenceCount == 0) {
        // The object is gone after this; a caller must not touch it once its own drop may have
        // been the last.
        delete this;
    }
}

void Bitmap::draw(DrawingContext* context, const Rect& destination, const Point& source) {
    if (image == nullptr || context == nullptr || context->getDevice() == nullptr) {
        return;
    }
    Block block;
    if (!clipToImage(destination, source, width, height, context->getOffset(), block)) {
        return;
    }
    DeviceHandle imageDevice = platform::createCompatibleDevice(context->getDevice());
    if (imageDevice == nullptr) {
        return;
    }
    // Selecting returns the image the fresh device held, which goes back before deletion so the
    // bitmap is not left selected in a deleted device.
    ImageHandle previous = platform::selectImage(imageDevice, image);
    platform::blit(context->getDevice(), block.x, block.y, block.width, block.height, imageDevice, block.sourceX,
                   block.sourceY, platform::RasterOp::copy);
    platform::selectImage(imageDevice, previous);
    platform::deleteDevice(imageDevice);
}

void Bitmap::drawTransparent(DrawingContext* context, const Rect& destination, const Point& source) {
    drawTransparent(context, destination, source, KeyMethod::platform);
}

void Bitmap::drawTransparent(DrawingContext* context, const Rect& destination, const Point& source, KeyMethod method) {
    if (image == nullptr || context == nullptr || context->getDevice() == nullptr) {
        return;
    }
    Block block;
    if (!clipToImage(destination, source, width, height, context->getOffset(), block)) {
        return;
    }
    DeviceHandle target = context->getDevice();
    DeviceHandle imageDevice = platform::createCompatibleDevice(target);
    if (imageDevice == nullptr) {
        return;
    }
    ImageHandle previous = platform::selectImage(imageDevice, image);
    // With KeyMethod::platform the keyed blit is tried first; if it reports false, or the method
    // is KeyMethod::masks, the mask path below draws instead.
    if (method != KeyMethod::platform ||
        !platform::keyedBlit(target, block.x, block.y, block.width, block.height, imageDevice, block.sourceX,
                             block.sourceY, colourKey.platformValue())) {
        // Without the library: build a mask where key pixels are 1, then
        // XOR the source in, AND the mask (1 keeps the destination, 0 clears
        // it) and XOR the source again, which cancels where the mask kept
        // the destination.
        DeviceHandle maskDevice = platform::createCompatibleDevice(target);
        ImageHandle mask = platform::createMonochromeImage(block.width, block.height);
        if (maskDevice != nullptr && mask != nullptr) {
            ImageHandle previousMask = platform::selectImage(maskDevice, mask);
            // White background and black text on the target make the mask's 1 bits arrive in the
            // AND as white and its 0 bits as black, which is what keeps or clears the destination.
            std::uint32_t savedBackground = platform::setBackgroundColour(target, white.platformValue());
            std::uint32_t savedText = platform::setTextColour(target, black.platformValue());
            // With colourKey as the image device's background, the copy into the monochrome mask
            // turns exactly the key pixels into 1.
            std::uint32_t savedImageBackground = platform::setBackgroundColour(imageDevice, colourKey.platformValue());
            platform::blit(maskDevice, 0, 0, block.width, block.height, imageDevice, block.sourceX, block.sourceY,
                           platform::RasterOp::copy);
            platform::blit(target, block.x, block.y, block.width, block.height, imageDevice, block.sourceX,
                           block.sourceY, platform::RasterOp::xorSource);
            platform::blit(target, block.x, block.y, block.width, block.height, maskDevice, 0, 0,
                           platform::RasterOp::andSource);
            platform::blit(target, block.x, block.y, block.width, block.height, imageDevice, block.sourceX,
                           block.sourceY, platform::RasterOp::xorSource);
            platform::setBackgroundColour(imageDevice, savedImageBackground);
            platform::setBackgroundColour(target, savedBackground);
            platform::setTextColour(target, savedText);
            platform::selectImage(maskDevice, previousMask);
        }
        // Each handle is freed on its own, so if creating one of the two fails the other is still
        // released; the fallback then draws nothing.
        if (mask != nullptr) {
            platform::deleteImage(mask);
        }
        if (maskDevice != nullptr) {
            platform::deleteDevice(maskDevice);
        }
    }
    platform::selectImage(imageDevice, previous);
    platform::deleteDevice(imageDevice);
}
