// Pixel operations of the raster surface, following GDI's rules: fills
// exclude the right column and bottom row, lines their end pixel, and blits
// touch only what lies inside both surfaces.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gui/platform/raster/RasterTypes.h"

namespace raster {

namespace {

// The surface bounds intersected with the clip, if one is set; the result can be empty but never
// extends past the surface.
Rect drawableArea(const PlatformDevice* device) {
    Rect bounds(0, 0, device->image->width, device->image->height);
    if (device->hasClip) {
        bounds.left = std::max(bounds.left, device->clip.left);
        bounds.top = std::max(bounds.top, device->clip.top);
        bounds.right = std::min(bounds.right, device->clip.right);
        bounds.bottom = std::min(bounds.bottom, device->clip.bottom);
    }
    return bounds;
}

// Thresholds on the channel sum: white when the channels average at least 128, otherwise black, so
// 0x808080 (sum 384) gives white and 0x7F7F7F gives black.
std::uint32_t toMonochrome(std::uint32_t colour) {
    std::uint32_t r = colour & 0xff, g = (colour >> 8) & 0xff, b = (colour >> 16) & 0xff;
    return r + g + b >= 3 * 128 ? 0xFFFFFFu : 0u;
}

} // namespace

// Fills and lines write through here, which clips each pixel to drawableArea and converts the
// colour to the image's format, keeping 24 bits on colour images.
void putPixel(PlatformDevice* device, std::int32_t x, std::int32_t y, std::uint32_t colour) {
    if (device->image == nullptr) {
        return;
    }
    Rect area = drawableArea(device);
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) {
        return;
    }
    PlatformImage& image = *device->image;
    image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] =
        image.monochrome ? toMonochrome(colour) : (colour & 0xFFFFFFu);
}

// Clips the rectangle to the drawable area before the loop; right and bottom are exclusive, so (0,
// 0, 4, 2) fills 8 pixels, and an inverted rectangle fills none.
void fillArea(PlatformDevice* device, const Rect& area, std::uint32_t colour) {
    if (device->image == nullptr) {
        return;
    }
    Rect limit = drawableArea(device);
    std::int32_t left = std::max(area.left, limit.left), right = std::min(area.right, limit.right);
    std::int32_t top = std::max(area.top, limit.top), bottom = std::min(area.bottom, limit.bottom);
    for (std::int32_t y = top; y < bottom; ++y) {
        for (std::int32_t x = left; x < right; ++x) {
            putPixel(device, x, y, colour);
        }
    }
}

// Bresenham stepping that plots max(dx, dy) pixels, starting at from and stopping before to: (0,
// 0) to (4, 0) plots x = 0 to 3, and a zero-length line plots nothing. Pen width is not used, so
// lines are one pixel wide.
void drawLine(PlatformDevice* device, Point from, Point to) {
    const PlatformPen* pen = device->pen;
    if (pen == nullptr || pen->none) {
        return;
    }
    // Dotted pens: three pixels on, three off, restarting with every line.
    const bool dotted = pen->style == platform::PenStyle::dot;
    std::int32_t dx = std::abs(to.h - from.h), dy = std::abs(to.v - from.v);
    std::int32_t sx = from.h < to.h ? 1 : -1, sy = from.v < to.v ? 1 : -1;
    std::int32_t steps = std::max(dx, dy);
    std::int32_t x = from.h, y = from.v;
    std::int32_t error = (dx > dy ? dx : -dy) / 2;
    for (std::int32_t i = 0; i < steps; ++i) {
        // Off dots draw the background colour only in opaque mode; in transparent mode they leave
        // the surface as it was.
        bool on = !dotted || (i % 6) < 3;
        if (on) {
            putPixel(device, x, y, pen->colour);
        } else if (device->opaque) {
            putPixel(device, x, y, device->background);
        }
        // Both tests use the error from before this step's updates, so a diagonal step can move x
        // and y together.
        std::int32_t e = error;
        if (e > -dx) {
            error -= dy;
            x += sx;
        }
        if (e < dy) {
            error += dx;
            y += sy;
        }
    }
}

// Clips the block to the source first, shifting the destination by the same amount, then clips to
// the destination's drawable area pixel by pixel: sourceX -3, x 10 and width 8 become sourceX 0, x
// 13 and width 5.
void blitBlock(PlatformDevice* destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               PlatformDevice* source, std::int32_t sourceX, std::int32_t sourceY, platform::RasterOp op) {
    if (destination->image == nullptr || source == nullptr || source->image == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const PlatformImage& from = *source->image;
    // Only the part of the block inside the source exists.
    if (sourceX < 0) {
        x -= sourceX;
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        y -= sourceY;
        height += sourceY;
        sourceY = 0;
    }
    width = std::min(width, from.width - sourceX);
    height = std::min(height, from.height - sourceY);
    if (width <= 0 || height <= 0) {
        return;
    }
    // Copy out first: source and destination may be the same surface.
    std::vector<std::uint32_t> block(std::size_t(width) * std::size_t(height));
    const bool toColour = !destination->image->monochrome;
    for (std::int32_t row = 0; row < height; ++row) {
        for (std::int32_t column = 0; column < width; ++column) {
            std::uint32_t pixel =
                from.pixels[std::size_t(sourceY + row) * std::size_t(from.width) + std::size_t(sourceX + column)];
            if (from.monochrome && toColour) {
                // 1 bits take the destination's background colour, 0 bits its text colour.
                pixel = pixel != 0 ? destination->background : destination->text;
            } else if (!from.monochrome && !toColour) {
                // The source's background colour becomes 1, everything else 0.
                pixel = (pixel & 0xFFFFFFu) == (source->background & 0xFFFFFFu) ? 0xFFFFFFu : 0u;
            }
            block[std::size_t(row) * std::size_t(width) + std::size_t(column)] = pixel;
        }
    }
    // The destination is clipped only here, after the whole source block has been read.
    const Rect limit = drawableArea(destination);
    PlatformImage& to = *destination->image;
    for (std::int32_t row = 0; row < height; ++row) {
        std::int32_t ty = y + row;
        if (ty < limit.top || ty >= limit.bottom) {
            continue;
        }
        for (std::int32_t column = 0; column < width; ++column) {
            std::int32_t tx = x + column;
            if (tx < limit.left || tx >= limit.right) {
                continue;
            }
            std::uint32_t& target = to.pixels[std::size_t(ty) * std::size_t(to.width) + std::size_t(tx)];
            std::uint32_t pixel = block[std::size_t(row) * std::size_t(width) + std::size_t(column)];
            // xorSource and andSource combine with whatever is already in the destination.
            switch (op) {
            case platform::RasterOp::copy:
                target = pixel;
                break;
            case platform::RasterOp::xorSource:
                target ^= pixel;
                break;
            case platform::RasterOp::andSource:
                target &= pixel;
                break;
            }
        }
    }
}

// Copies the source pixels whose low 24 bits differ from the key and leaves the destination alone
// wherever they match. Source pixels outside the source image are skipped, and putPixel clips to
// the destination and converts to monochrome when needed; a non-positive width or height copies
// nothing.
void keyedBlock(PlatformDevice* destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                PlatformDevice* source, std::int32_t sourceX, std::int32_t sourceY, std::uint32_t key) {
    if (destination->image == nullptr || source == nullptr || source->image == nullptr) {
        return;
    }
    const PlatformImage& from = *source->image;
    for (std::int32_t row = 0; row < height; ++row) {
        for (std::int32_t column = 0; column < width; ++column) {
            std::int32_t fx = sourceX + column, fy = sourceY + row;
            if (fx < 0 || fy < 0 || fx >= from.width || fy >= from.height) {
                continue;
            }
            std::uint32_t pixel = from.pixels[std::size_t(fy) * std::size_t(from.width) + std::size_t(fx)];
            if ((pixel & 0xFFFFFFu) != (key & 0xFFFFFFu)) {
                putPixel(destination, x + column, y + row, pixel);
            }
        }
    }
}

} // namespace raster
