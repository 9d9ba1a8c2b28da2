/*
 * Gives views an off-screen surface that matches the source's device. The constructor sizes it
 * from the bitmap, creates a compatible device, and either selects the bitmap's own image or a new
 * image seeded from the bitmap or with black. copyFrom blits a block to another context, and the
 * destructor frees the device and any image made here.
 */
#include "gui/MemoryContext.h"

#include <algorithm>

#include "gui/Bitmap.h"
#include "gui/platform/Surface.h"

MemoryContext::MemoryContext(DrawingContext* source, Bitmap* bitmap, bool useBitmapItself)
    : DrawingContext(source != nullptr ? source->getFrame() : nullptr, nullptr, nullptr) {
    if (bitmap != nullptr) {
        width = bitmap->width;
        height = bitmap->height;
    }
    // min and max keep the clip rectangle ordered even for a negative size; 20 x 20 gives
    // (0,0,20,20).
    clipRect = Rect(std::min(0, width), std::min(0, height), std::max(0, width), std::max(0, height));
    DeviceHandle sourceDevice = source != nullptr ? source->getDevice() : nullptr;
    deviceContext = platform::createCompatibleDevice(sourceDevice);
    // Without a device the context has no surface, and copyFrom does nothing.
    if (deviceContext == nullptr) {
        return;
    }
    if (useBitmapItself && bitmap != nullptr) {
        // The bitmap's image is borrowed: ownsPixmap stays false, so the destructor leaves it
        // alone.
        pixmap = bitmap->getImage();
        if (pixmap != nullptr) {
            platform::selectImage(deviceContext, pixmap);
        }
        return;
    }
    pixmap = platform::createCompatibleImage(sourceDevice, width, height);
    if (pixmap == nullptr) {
        return;
    }
    // Set only once the image exists, so only an image created here is ever deleted.
    ownsPixmap = true;
    platform::selectImage(deviceContext, pixmap);
    if (bitmap != nullptr) {
        // The bitmap draws into this context itself, which works because the new image is already
        // selected.
        bitmap->draw(this, Rect(0, 0, width, height), Point(0, 0));
    } else {
        setFillColor(black);
        fillRect(Rect(0, 0, width, height));
    }
}

MemoryContext::~MemoryContext() {
    if (deviceContext != nullptr) {
        // Own pen, brush and font are still selected; deleting the device
        // first lets the base destructor delete them.
        platform::deleteDevice(deviceContext);
        deviceContext = nullptr;
    }
    if (ownsPixmap && pixmap != nullptr) {
        platform::deleteImage(pixmap);
    }
}

void MemoryContext::copyFrom(DrawingContext* destination, const Rect& destinationRect, const Point& sourcePoint) {
    if (destination == nullptr || destination->getDevice() == nullptr || deviceContext == nullptr) {
        return;
    }
    // destinationRect (10,10,30,20) with offset (5,0) copies a 20 x 10 block to (15,10).
    const Point& shift = destination->getOffset();
    platform::blit(destination->getDevice(), destinationRect.left + shift.h, destinationRect.top + shift.v,
                   destinationRect.width(), destinationRect.height(), deviceContext, sourcePoint.h, sourcePoint.v,
                   platform::RasterOp::copy);
}
