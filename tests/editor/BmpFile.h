// 24-bit BMP files for the editor captures: pixels as 0xRRGGBB, top row first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline bool writeBmp(const Capture& image, const std::string& path) {
    const std::uint32_t rowBytes = (image.width * 3u + 3u) & ~3u;
    const std::uint32_t size = 54 + rowBytes * image.height;
    std::vector<unsigned char> out(size, 0);
    auto put32 = [&out](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = static_cast<unsigned char>(v >> (8 * i));
        }
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(image.width));
    put32(22, static_cast<std::uint32_t>(image.height));
    out[26] = 1;
    out[28] = 24;
    put32(34, rowBytes * image.height);
    for (int y = 0; y < image.height; ++y) {
        unsigned char* row = &out[54 + static_cast<std::size_t>(image.height - 1 - y) * rowBytes];
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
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
    return std::fclose(file) == 0 && ok;
}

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
    if (in.size() < 54 || in[0] != 'B' || in[1] != 'M' || in[28] != 24) {
        return false;
    }
    image.width = static_cast<int>(get32(18));
    image.height = static_cast<int>(get32(22));
    const std::uint32_t offset = get32(10);
    const std::uint32_t rowBytes = (image.width * 3u + 3u) & ~3u;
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
