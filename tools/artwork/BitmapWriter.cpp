/*
 * Turns a Canvas into files: uncompressed Windows bitmaps (8-bit with a palette, or 24-bit) built
 * byte by byte in memory and written in one go, and a PNG through libpng's simplified API. The
 * 8-bit path counts distinct colours in a map keyed by packed RGB and builds a palette of at most
 * 256 entries. It then maps each distinct colour once to its nearest entry and writes the pixel
 * indices. Both bitmap paths write the shared header first, then their data, then call save.
 */
#include "BitmapWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include <png.h>

namespace {

// Packs a colour as 0xRRGGBB in 24 bits, so a map ordered by this key sorts by red, then green,
// then blue.
std::uint32_t key(const Rgb& c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }
Rgb fromKey(std::uint32_t k) { return {std::uint8_t(k >> 16), std::uint8_t(k >> 8), std::uint8_t(k)}; }

// Little-endian, as the bitmap format requires; put32 writes its low half first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A 14-byte file header plus a 40-byte info header, with 4 bytes per palette entry after them.
// Pixels therefore start at 54 + 4 x paletteSize, for example 1078 with 256 entries.
void header(std::vector<std::uint8_t>& out, int width, int height, int bits, int paletteSize, std::uint32_t rowBytes) {
    const std::uint32_t offset = 14 + 40 + 4 * paletteSize;
    const std::uint32_t imageBytes = rowBytes * height;
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageBytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, width);
    put32(out, height); // bottom-up rows
    put16(out, 1);
    put16(out, bits);
    put32(out, 0); // no compression
    put32(out, imageBytes);
    put32(out, 2835); // 72 dpi
    put32(out, 2835);
    put32(out, paletteSize);
    put32(out, 0);
}

// Fails if the file cannot be opened, if the write is short, or if closing fails; fclose still
// runs after a short write.
bool save(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A set of distinct packed colours, split repeatedly by median cut.
struct Box {
    std::vector<std::uint32_t> colours;
    // Returns the channel with the widest range (0 red, 1 green, 2 blue), taking the lower index
    // on ties. Returns -1 when every colour in the box has the same value on every channel.
    int longestChannel() const {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (std::uint32_t k : colours) {
            const int ch[3] = {int(k >> 16) & 255, int(k >> 8) & 255, int(k) & 255};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], ch[i]);
                hi[i] = std::max(hi[i], ch[i]);
            }
        }
        int best = 0;
        for (int i = 1; i < 3; ++i) {
            if (hi[i] - lo[i] > hi[best] - lo[best]) {
                best = i;
            }
        }
        return hi[best] - lo[best] == 0 ? -1 : best;
    }
};

// Reduces the colours to at most 256; the `pinned` most frequent ones keep
// their exact values (flat areas and the colours other code relies on).
std::vector<Rgb> buildPalette(const std::map<std::uint32_t, int>& counts, const std::vector<Rgb>& keep) {
    std::vector<Rgb> palette;
    if (counts.size() <= 256) {
        for (const auto& entry : counts) {
            palette.push_back(fromKey(entry.first));
        }
        return palette;
    }
    // The sort key is (count, colour), so equal counts fall back to the packed value. Kept colours
    // get 1 << 30 in place of their count, so they sort ahead of ordinary colours.
    std::vector<std::pair<int, std::uint32_t>> byCount;
    for (const auto& entry : counts) {
        bool kept = false;
        for (const Rgb& k : keep) {
            kept = kept || key(k) == entry.first;
        }
        // Kept colours sort first, as if they covered the whole picture.
        byCount.push_back({kept ? 1 << 30 : entry.second, entry.first});
    }
    // Reverse iterators give descending order, most frequent first.
    std::sort(byCount.rbegin(), byCount.rend());
    const std::size_t pinned = 128;
    Box rest;
    // The first 128 go into the palette unchanged. The rest, at least 129 colours here since there
    // are over 256 in total, are left to median cut.
    for (std::size_t i = 0; i < byCount.size(); ++i) {
        if (i < pinned) {
            palette.push_back(fromKey(byCount[i].second));
        } else {
            rest.colours.push_back(byCount[i].second);
        }
    }
    std::vector<Box> boxes{rest};
    // Median cut: take the box with the most colours that can still be split, sort it along its
    // widest channel and cut it at the half. The upper half becomes a new box. This repeats until
    // there are 128 boxes or nothing can be split; for example, a box of 129 becomes 64 and 65.
    while (boxes.size() < 256 - pinned) {
        std::size_t split = boxes.size();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].colours.size() > 1 && boxes[i].longestChannel() >= 0 &&
                (split == boxes.size() || boxes[i].colours.size() > boxes[split].colours.size())) {
                split = i;
            }
        }
        if (split == boxes.size()) {
            break;
        }
        const int channel = boxes[split].longestChannel();
        // Channels 0, 1 and 2 map to shifts 16, 8 and 0, the byte positions of red, green and blue
        // in the key.
        const int shift = 16 - 8 * channel;
        std::vector<std::uint32_t>& colours = boxes[split].colours;
        std::sort(colours.begin(), colours.end(),
                  [shift](std::uint32_t a, std::uint32_t b) { return ((a >> shift) & 255) < ((b >> shift) & 255); });
        Box upper;
        upper.colours.assign(colours.begin() + colours.size() / 2, colours.end());
        colours.resize(colours.size() / 2);
        boxes.push_back(upper);
    }
    // Each box becomes one palette entry: the pixel-count-weighted mean, rounded to nearest. For
    // example, red 10 on 3 pixels and red 20 on 1 pixel gives (30 + 20 + 2) / 4 = 13.
    for (const Box& box : boxes) {
        long sum[3] = {0, 0, 0};
        long weight = 0;
        for (std::uint32_t k : box.colours) {
            const long n = counts.at(k);
            sum[0] += n * ((k >> 16) & 255);
            sum[1] += n * ((k >> 8) & 255);
            sum[2] += n * (k & 255);
            weight += n;
        }
        palette.push_back({std::uint8_t((sum[0] + weight / 2) / weight), std::uint8_t((sum[1] + weight / 2) / weight),
                           std::uint8_t((sum[2] + weight / 2) / weight)});
    }
    return palette;
}

// Returns the entry with the smallest weighted squared difference (red x 3, green x 4, blue x 2),
// with the first entry winning ties. A colour already in the palette has distance 0, so it maps to
// its own entry.
int nearest(const std::vector<Rgb>& palette, const Rgb& c) {
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (bestDistance < 0 || d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

int BitmapWriter::colourCount(const Canvas& canvas) {
    std::map<std::uint32_t, int> counts;
    for (const Rgb& p : canvas.data()) {
        ++counts[key(p)];
    }
    return static_cast<int>(counts.size());
}

bool BitmapWriter::writePalette(const Canvas& canvas, const std::string& path, const std::vector<Rgb>& keep) {
    std::map<std::uint32_t, int> counts;
    for (const Rgb& p : canvas.data()) {
        ++counts[key(p)];
    }
    const std::vector<Rgb> palette = buildPalette(counts, keep);
    // nearest runs once per distinct colour, not per pixel. In the exact case the palette holds
    // every colour, so each colour maps to itself.
    std::map<std::uint32_t, int> indexOf;
    for (const auto& entry : counts) {
        indexOf[entry.first] = nearest(palette, fromKey(entry.first));
    }
    // Rows are padded to a multiple of 4 bytes: width 67 needs 68 bytes, width 411 needs 412.
    const std::uint32_t rowBytes = (canvas.width() + 3u) & ~3u;
    std::vector<std::uint8_t> out;
    header(out, canvas.width(), canvas.height(), 8, static_cast<int>(palette.size()), rowBytes);
    // Palette entries are stored as blue, green, red, then a zero byte.
    for (const Rgb& c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    // Rows go out bottom row first, matching the positive height in the header.
    for (int y = canvas.height() - 1; y >= 0; --y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // The index fits in a byte because buildPalette returns at most 128 pinned entries
            // plus 128 box averages.
            out.push_back(std::uint8_t(indexOf[key(canvas.get(x, y))]));
        }
        for (std::uint32_t pad = canvas.width(); pad < rowBytes; ++pad) {
            out.push_back(0);
        }
    }
    return save(out, path);
}

bool BitmapWriter::writeTrueColour(const Canvas& canvas, const std::string& path) {
    // Three bytes per pixel, padded: 255 pixels make 765 bytes, rounded up to 768.
    const std::uint32_t rowBytes = (canvas.width() * 3u + 3u) & ~3u;
    std::vector<std::uint8_t> out;
    header(out, canvas.width(), canvas.height(), 24, 0, rowBytes);
    for (int y = canvas.height() - 1; y >= 0; --y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const Rgb c = canvas.get(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        for (std::uint32_t pad = canvas.width() * 3u; pad < rowBytes; ++pad) {
            out.push_back(0);
        }
    }
    return save(out, path);
}

// Uses libpng's simplified writer on packed RGB bytes in top-down row order. A row stride of 0
// lets the library derive the stride from width and format. Returns false when the library reports
// failure.
bool BitmapWriter::writePng(const Canvas& canvas, const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(canvas.width());
    image.height = static_cast<png_uint_32>(canvas.height());
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes;
    for (const Rgb& c : canvas.data()) {
        bytes.push_back(c.r);
        bytes.push_back(c.g);
        bytes.push_back(c.b);
    }
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}
