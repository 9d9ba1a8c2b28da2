// A picture loaded from the plug-in's bitmap resources by id, shared by
// reference counting (created with a count of 1). Draws itself plainly or
// with black keyed out. Window thread only; the count is a plain integer.
#pragma once

#include <atomic>
#include <cstdint>

#include "gui/Colour.h"
#include "gui/PlatformHandles.h"
#include "gui/Point.h"
#include "gui/Rect.h"

class DrawingContext;

class Bitmap {
  public:
    // Never fails: a missing resource gives an empty 0 x 0 bitmap that draws nothing.
    explicit Bitmap(std::int32_t resourceId);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    void addReference() { ++referenceCount; }
    // Destroys the bitmap when the count goes from 1 to 0; no-op at 0 or less.
    void dropReference();
    std::int32_t getReferenceCount() const { return referenceCount; }

    // Copies a block of destination's size starting at source in the image.
    // Only the part of the block inside the image is copied.
    void draw(DrawingContext* context, const Rect& destination, const Point& source);
    // The same, but image pixels equal to colourKey (RGB only) leave the
    // destination unchanged: with the platform's keyed blit where it has one,
    // otherwise with three plain blits through a mask.
    void drawTransparent(DrawingContext* context, const Rect& destination, const Point& source);
    // How drawTransparent keys: `platform` as above, `masks` always through
    // the mask (the two give the same pixels; tests hold them side by side).
    enum class KeyMethod { platform, masks };
    void drawTransparent(DrawingContext* context, const Rect& destination, const Point& source, KeyMethod method);

    ImageHandle getImage() const { return image; }
    std::int32_t getResourceId() const { return resourceId; }
    const Colour& getColourKey() const { return colourKey; }

    // Any thread: bitmaps that exist in the process now (for leak checks).
    static std::int32_t liveCount() { return liveBitmaps.load(std::memory_order_relaxed); }

  private:
    static std::atomic<std::int32_t> liveBitmaps;

    ~Bitmap();

    std::int32_t resourceId;
    std::int32_t referenceCount = 1;

  public:
    std::int32_t width = 0;
    std::int32_t height = 0;

  private:
    Colour colourKey = colourKeyDefault;
    ImageHandle image = nullptr;
};
