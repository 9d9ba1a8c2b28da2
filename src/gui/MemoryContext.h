// A drawing context over an off-screen surface: views draw into it and copy
// the result to the window in one blit. Lives for one draw call.
#pragma once

#include <cstdint>

#include "gui/DrawingContext.h"

class Bitmap;

class MemoryContext : public DrawingContext {
  public:
    // Surface of the bitmap's size (20 x 20 without one). With
    // useBitmapItself the bitmap's own image is drawn into; otherwise a new
    // surface compatible with source starts as a copy of the bitmap, or black.
    MemoryContext(DrawingContext* source, Bitmap* bitmap = nullptr, bool useBitmapItself = false);
    ~MemoryContext() override;

    // Copies a block of destinationRect's size from sourcePoint of this
    // surface to the destination at destinationRect's top-left corner
    // (shifted by the destination's offset).
    void copyFrom(DrawingContext* destination, const Rect& destinationRect, const Point& sourcePoint);

    std::int32_t getWidth() const { return width; }
    std::int32_t getHeight() const { return height; }
    ImageHandle getPixmap() const { return pixmap; }

  private:
    std::int32_t height = 20;
    std::int32_t width = 20;
    bool ownsPixmap = false;
    ImageHandle pixmap = nullptr;
};
