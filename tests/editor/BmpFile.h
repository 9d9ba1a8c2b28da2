// Image files for the editor captures (24-bit BMP in and out, PNG out, with
// no library so that every build can write them): pixels as 0xRRGGBB, top row first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Pixels are row-major, top row first, as 0xRRGGBB; at() does no bounds check, so x must be below
// width and y below height.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline bool writeBmp(const Capture& image, const std::string& path) {
    // Each BMP row is padded to a multiple of four bytes: a width of 411 gives 1233 bytes, rounded
    // up to 1236.
    const std::uint32_t rowBytes = (image.width * 3u + 3u) & ~3u;
    // The 14-byte file header and the 40-byte info header come before the pixel rows, so the
    // pixels start at byte 54.
    const std::uint32_t size = 54 + rowBytes * image.height;
    std::vector<unsigned char> out(size, 0);
    auto put32 = [&out](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = static_cast<unsigned char>(v >> (8 * i));
        }
    };
    out[0] = 'B';
    out[1] = 'M';
    // These are the file size, the pixel offset, the info header size, the width, the height, one
    // plane and 24 bits per pixel. The height is positive, so rows are stored bottom-up.
    // Compression and the remaining fields stay 0 from the zero fill.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(image.width));
    put32(22, static_cast<std::uint32_t>(image.height));
    out[26] = 1;
    out[28] = 24;
    put32(34, rowBytes * image.height);
    for (int y = 0; y < image.height; ++y) {
        // Rows are stored bottom-up, so the top row y = 0 goes into the last stored row.
        unsigned char* row = &out[54 + static_cast<std::size_t>(image.height - 1 - y) * rowBytes];
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
            // Each pixel is stored blue, green, red: the low byte of 0xRRGGBB comes first.
            row[3 * x] = static_cast<unsigned char>(p);
            row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(p >> 16);
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // The file is closed either way; the result is false if the write was short or the close
    // failed.
    return std::fclose(file) == 0 && ok;
}

// Reads the whole file into memory, then decodes it as writeBmp lays it out: rows bottom-up, blue
// byte first, each row padded to four bytes.
inline bool readBmp(const std::string& path, Capture& image) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<unsigned char> in;
    unsigned char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        in.insert(in.end(), buffer, buffer + n);
    }
    std::fclose(file);
    auto get32 = [&in](std::size_t at) {
        return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
               (static_cast<std::uint32_t>(in[at + 2]) << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
    };
    // Rejects a file shorter than both headers, one without the BM signature, or one not at 24
    // bits per pixel.
    if (in.size() < 54 || in[0] != 'B' || in[1] != 'M' || in[28] != 24) {
        return false;
    }
    image.width = static_cast<int>(get32(18));
    image.height = static_cast<int>(get32(22));
    const std::uint32_t offset = get32(10);
    const std::uint32_t rowBytes = (image.width * 3u + 3u) & ~3u;
    // Returns false when the file holds fewer bytes than the offset plus all padded rows. By then
    // image's width and height have already been overwritten.
    if (in.size() < offset + rowBytes * image.height) {
        return false;
    }
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* row = &in[offset + static_cast<std::size_t>(image.height - 1 - y) * rowBytes];
        for (int x = 0; x < image.width; ++x) {
            image.pixels[static_cast<std::size_t>(y) * image.width + x] =
                row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<std::uint32_t>(row[3 * x + 2]) << 16);
        }
    }
    return true;
}

namespace capturefile {

// Computes a bitwise CRC-32 with the reflected polynomial 0xEDB88320, as PNG chunks use. Passing a
// previous result as crc continues the checksum over more data.
inline std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores lengths, sizes and CRCs with the most significant byte first.
inline void putBig32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

// A chunk is written as the body length, four type bytes, the body, and then a CRC over the type
// and body but not the length.
inline void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& body) {
    putBig32(out, static_cast<std::uint32_t>(body.size()));
    std::vector<unsigned char> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBig32(out, crc32(typed.data(), typed.size()));
}

} // namespace capturefile

// An RGB PNG whose image data is stored in uncompressed deflate blocks.
inline bool writePng(const Capture& image, const std::string& path) {
    using namespace capturefile;
    // Each scanline starts with filter type 0, followed by red, green and blue bytes per pixel.
    std::vector<unsigned char> raw;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    // 0x78 0x01 is a zlib header for deflate with a 32K window; 0x7801 = 30721 = 31 × 991, which
    // passes the header check.
    std::vector<unsigned char> zlib{0x78, 0x01};
    // A stored deflate block holds at most 65535 bytes. The at == 0 clause emits one empty final
    // block when raw is empty, as with a height of 0.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        // This byte sets BFINAL only on the last block; block type 00 (stored) sits in the bits
        // above it.
        zlib.push_back(at + length >= raw.size() ? 1 : 0);
        // LEN is written little-endian, followed by NLEN, its ones' complement.
        zlib.push_back(static_cast<unsigned char>(length));
        zlib.push_back(static_cast<unsigned char>(length >> 8));
        zlib.push_back(static_cast<unsigned char>(~length));
        zlib.push_back(static_cast<unsigned char>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + length);
        // With empty data at stays 0, so without this break the at == 0 clause would loop forever.
        if (length == 0) {
            break;
        }
    }
    // This is the Adler-32 of the uncompressed scanlines, appended big-endian as zlib's trailer
    // with b in the high half and a in the low half.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBig32(zlib, (b << 16) | a);
    std::vector<unsigned char> header;
    putBig32(header, static_cast<std::uint32_t>(image.width));
    putBig32(header, static_cast<std::uint32_t>(image.height));
    // The five bytes are bit depth 8, colour type 2 (RGB), compression 0, filter method 0 and no
    // interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    std::vector<unsigned char> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", zlib);
    chunk(out, "IEND", {});
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && ok;
}
