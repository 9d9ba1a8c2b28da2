// PNG writing for tools and tests (captures, snapshots): a library of its
// own, so that the plug-in modules, which only read bitmaps, do not need libpng.
#include <png.h>

#include <cstring>
#include <vector>

#include "gui/platform/raster/RasterPlatform.h"

namespace raster {

bool savePng(const PixelView& view, const std::string& path) {
    if (view.pixels == nullptr || view.width <= 0 || view.height <= 0) {
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(view.width);
    image.height = png_uint_32(view.height);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(std::size_t(view.width) * std::size_t(view.height) * 3);
    for (std::size_t i = 0; i < std::size_t(view.width) * std::size_t(view.height); ++i) {
        rgb[3 * i] = static_cast<unsigned char>(view.pixels[i] & 0xff);
        rgb[3 * i + 1] = static_cast<unsigned char>((view.pixels[i] >> 8) & 0xff);
        rgb[3 * i + 2] = static_cast<unsigned char>((view.pixels[i] >> 16) & 0xff);
    }
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

} // namespace raster
