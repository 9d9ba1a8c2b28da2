// BMP reading and writing for the raster surface's surfaces (PNG writing,
// for tools and tests only, is in PngWriter.cpp).
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "gui/platform/raster/RasterPlatform.h"

namespace raster {

namespace {

// Little-endian reads, the byte order BMP headers use: read32 joins two read16 results, so the
// bytes 36 00 00 00 give 54.
std::uint32_t read16(const unsigned char* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t read32(const unsigned char* p) { return read16(p) | (read16(p + 2) << 16); }

// Little-endian writers matching the readers, appending to out.
void write16(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}
void write32(std::vector<unsigned char>& out, std::uint32_t v) {
    write16(out, v & 0xffff);
    write16(out, v >> 16);
}

} // namespace

// Reads the 14-byte file header and an info header of at least 40 bytes, then converts each pixel
// to red + 256 green + 65536 blue, top row first. Every check runs before any output is written,
// so on false width, height and pixels are untouched.
bool decodeBmp(const unsigned char* data, std::size_t size, std::int32_t& width, std::int32_t& height,
               std::vector<std::uint32_t>& pixels) {
    // 54 bytes is the smallest size that holds both headers.
    if (data == nullptr || size < 54 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const std::uint32_t pixelOffset = read32(data + 10);
    const std::uint32_t headerSize = read32(data + 14);
    if (headerSize < 40 || 14 + std::size_t(headerSize) > size) {
        return false;
    }
    const std::int32_t w = std::int32_t(read32(data + 18));
    const std::int32_t rawHeight = std::int32_t(read32(data + 22));
    const std::uint32_t bits = read16(data + 28);
    const std::uint32_t compression = read32(data + 30);
    std::uint32_t paletteSize = read32(data + 46);
    // A positive height means rows are stored bottom to top; a negative height means top to
    // bottom, with the same magnitude.
    const bool bottomUp = rawHeight > 0;
    const std::int32_t h = bottomUp ? rawHeight : -rawHeight;
    // Only uncompressed data, or 32-bit bitfields, are accepted; bitfield pixels are read as blue,
    // green, red bytes without looking at the masks.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || (compression != 0 && !(compression == 3 && bits == 32))) {
        return false;
    }
    if (bits != 8 && bits != 24 && bits != 32) {
        return false;
    }
    // An 8-bit file that gives no palette count uses a full 256-entry palette.
    if (bits == 8 && paletteSize == 0) {
        paletteSize = 256;
    }
    // The palette follows the info header directly, whatever that header's size.
    const unsigned char* palette = data + 14 + headerSize;
    if (bits == 8 && (paletteSize > 256 || 14 + std::size_t(headerSize) + 4 * std::size_t(paletteSize) > size)) {
        return false;
    }
    // Rows are padded to a multiple of four bytes, so 3 pixels at 24 bits take 9 bytes and are
    // stored as 12.
    const std::size_t stride = ((std::size_t(w) * bits + 31) / 32) * 4;
    // The whole pixel block must lie inside the buffer before any row is read.
    if (std::size_t(pixelOffset) + stride * std::size_t(h) > size) {
        return false;
    }
    pixels.assign(std::size_t(w) * std::size_t(h), 0);
    for (std::int32_t y = 0; y < h; ++y) {
        // For bottom-up files, output row y comes from stored row h - 1 - y.
        const unsigned char* row = data + pixelOffset + stride * std::size_t(bottomUp ? h - 1 - y : y);
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t b, g, r;
            if (bits == 8) {
                std::uint32_t index = row[x];
                // An index beyond the palette falls back to entry 0 instead of reading past the
                // palette.
                if (index >= paletteSize) {
                    index = 0;
                }
                b = palette[4 * index];
                g = palette[4 * index + 1];
                r = palette[4 * index + 2];
            } else {
                const unsigned char* p = row + std::size_t(x) * (bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
            }
            // The file stores blue, green, red; repacking puts red in the low byte, so B 0x10, G
            // 0x20, R 0x30 gives 0x102030.
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = r | (g << 8) | (b << 16);
        }
    }
    width = w;
    height = h;
    return true;
}

// Returns an empty vector for an empty view, a depth other than 8 or 24, or more than 256 colours
// at 8 bits; the top byte of each pixel is ignored.
std::vector<unsigned char> encodeBmp(const PixelView& view, std::int32_t bitsPerPixel) {
    std::vector<unsigned char> out;
    if (view.pixels == nullptr || view.width <= 0 || view.height <= 0 || (bitsPerPixel != 8 && bitsPerPixel != 24)) {
        return out;
    }
    std::vector<std::uint32_t> palette;
    std::map<std::uint32_t, std::uint8_t> indices;
    // Palette indices are assigned in first-seen order, scanning from the top row, and the map
    // gives each colour its index.
    if (bitsPerPixel == 8) {
        for (std::int32_t y = 0; y < view.height; ++y) {
            for (std::int32_t x = 0; x < view.width; ++x) {
                std::uint32_t colour = view.at(x, y) & 0xFFFFFFu;
                if (indices.count(colour) == 0) {
                    if (palette.size() == 256) {
                        return {};
                    }
                    indices[colour] = static_cast<std::uint8_t>(palette.size());
                    palette.push_back(colour);
                }
            }
        }
    }
    const std::size_t stride = ((std::size_t(view.width) * std::size_t(bitsPerPixel) + 31) / 32) * 4;
    const std::uint32_t paletteBytes = std::uint32_t(palette.size() * 4);
    const std::uint32_t pixelOffset = 14 + 40 + paletteBytes;
    const std::uint32_t fileSize = pixelOffset + std::uint32_t(stride * std::size_t(view.height));
    out.reserve(fileSize);
    out.push_back('B');
    out.push_back('M');
    write32(out, fileSize);
    write32(out, 0);
    write32(out, pixelOffset);
    write32(out, 40);
    write32(out, std::uint32_t(view.width));
    write32(out, std::uint32_t(view.height)); // bottom-up rows
    write16(out, 1);
    write16(out, std::uint32_t(bitsPerPixel));
    write32(out, 0);
    write32(out, std::uint32_t(stride * std::size_t(view.height)));
    write32(out, 2835); // 72 dpi
    write32(out, 2835);
    // The number of colours used, which is zero at 24 bits.
    write32(out, std::uint32_t(palette.size()));
    write32(out, 0);
    for (std::uint32_t colour : palette) {
        // Palette entries and pixels are written blue, green, red, the reverse of the in-memory
        // order.
        out.push_back(static_cast<unsigned char>((colour >> 16) & 0xff));
        out.push_back(static_cast<unsigned char>((colour >> 8) & 0xff));
        out.push_back(static_cast<unsigned char>(colour & 0xff));
        out.push_back(0);
    }
    // Last row first, as a positive height in the header requires.
    for (std::int32_t y = view.height - 1; y >= 0; --y) {
        std::size_t start = out.size();
        for (std::int32_t x = 0; x < view.width; ++x) {
            std::uint32_t colour = view.at(x, y) & 0xFFFFFFu;
            if (bitsPerPixel == 8) {
                out.push_back(indices[colour]);
            } else {
                out.push_back(static_cast<unsigned char>((colour >> 16) & 0xff));
                out.push_back(static_cast<unsigned char>((colour >> 8) & 0xff));
                out.push_back(static_cast<unsigned char>(colour & 0xff));
            }
        }
        // Zero-pads each row up to the four-byte stride.
        out.resize(start + stride, 0);
    }
    return out;
}

// Fails when encoding fails, the file cannot be opened, the write is short or closing fails.
bool saveBmp(const PixelView& view, const std::string& path, std::int32_t bitsPerPixel) {
    std::vector<unsigned char> bytes = encodeBmp(view, bitsPerPixel);
    if (bytes.empty()) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even after a short write, so the file is closed on every path past fopen.
    return std::fclose(file) == 0 && written;
}

} // namespace raster
