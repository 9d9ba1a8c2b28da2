// Proves that surfaces survive a round trip through the BMP writer and reader
// in both depths, that 8-bit output refuses pictures with too many colours,
// and that PNG files are written.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "gui/platform/raster/RasterPlatform.h"

namespace {

std::vector<std::uint32_t> picture(int width, int height, int colours) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        std::uint32_t c = std::uint32_t(i) % std::uint32_t(colours);
        pixels[i] = (c & 0xff) | ((c >> 8) << 8) | ((c * 7u & 0xff) << 16); // distinct per c
    }
    return pixels;
}

class BmpRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(BmpRoundTrip, KeepsEveryPixel) {
    // 13 wide: rows need padding in both depths.
    const int width = 13, height = 7;
    std::vector<std::uint32_t> pixels = picture(width, height, 200);
    std::vector<unsigned char> file = raster::encodeBmp({width, height, pixels.data()}, GetParam());
    ASSERT_FALSE(file.empty());
    std::int32_t w = 0, h = 0;
    std::vector<std::uint32_t> decoded;
    ASSERT_TRUE(raster::decodeBmp(file.data(), file.size(), w, h, decoded));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(decoded, pixels);
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpRoundTrip, ::testing::Values(8, 24));

TEST(ImageFiles, RefusesWhatItCannotWriteOrRead) {
    std::vector<std::uint32_t> many = picture(20, 20, 300);
    EXPECT_TRUE(raster::encodeBmp({20, 20, many.data()}, 8).empty());
    EXPECT_FALSE(raster::encodeBmp({20, 20, many.data()}, 24).empty());
    std::vector<unsigned char> file = raster::encodeBmp({20, 20, many.data()}, 24);
    std::int32_t w, h;
    std::vector<std::uint32_t> decoded;
    EXPECT_FALSE(raster::decodeBmp(file.data(), file.size() - 1, w, h, decoded)); // cut short
    file[28] = 16;                                                                // 16-bit pixels are not read
    EXPECT_FALSE(raster::decodeBmp(file.data(), file.size(), w, h, decoded));
    EXPECT_FALSE(raster::decodeBmp(nullptr, 0, w, h, decoded));
}

TEST(ImageFiles, WritesPng) {
    std::vector<std::uint32_t> pixels = picture(9, 5, 7);
    const char* path = "image-files-test.png";
    ASSERT_TRUE(raster::savePng({9, 5, pixels.data()}, path));
    std::FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    std::remove(path);
    EXPECT_EQ(signature[1], 'P');
    EXPECT_EQ(signature[2], 'N');
    EXPECT_EQ(signature[3], 'G');
}

} // namespace
