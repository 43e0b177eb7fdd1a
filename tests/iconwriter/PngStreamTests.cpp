// The PNG images of icons: written in bands of any size they are the file
// that libpng's simplified writer makes from the whole image (the encoder
// these images came from so far, whose bytes icons already written hold);
// rows beyond the image, or too few of them, are refused.

#include "Exception.h"
#include "PngStream.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// R, G, B, A rows: noise, flat runs and transparent holes, so that every
// filter and both kinds of match have work.
std::vector<std::uint8_t> Picture(int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            const bool flat = (x / 8 + y / 8) % 3 == 0;
            for (int c = 0; c < 3; ++c) p[c] = flat ? std::uint8_t(40 * c + y) : std::uint8_t(rng());
            p[3] = (x * 7 + y * 3) % 11 == 0 ? 0 : flat ? 255 : std::uint8_t(rng());
        }
    return rgba;
}

std::vector<std::uint8_t> SimplifiedWriter(int width, int height, const std::vector<std::uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<std::uint8_t> png(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) << image.message;
    png.resize(size);
    return png;
}

TEST(PngStream, AnyBandsGiveTheSimplifiedWritersFile) {
    struct Case {
        int width, height;
        std::vector<int> bands;  // rows per call, in turn, until the image is written
    };
    const Case cases[] = {
        {1, 1, {1}},         {7, 3, {1, 2}}, {256, 256, {256}}, {256, 256, {1}}, {256, 256, {16, 3, 100, 0, 137}},
        {48, 300, {299, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::vector<std::uint8_t> rgba = Picture(c.width, c.height, std::uint32_t(c.width * 1000 + c.height));
        const std::size_t stride = std::size_t(c.width) * 4;
        TPngStream stream(c.width, c.height);
        for (std::size_t i = 0; stream.RowsWritten() < c.height; ++i) {
            const int rows = std::min(c.bands[i % c.bands.size()], c.height - stream.RowsWritten());
            stream.WriteRows(rgba.data() + std::size_t(stream.RowsWritten()) * stride, rows, stride);
        }
        EXPECT_EQ(stream.Finish(), SimplifiedWriter(c.width, c.height, rgba));
    }
}

TEST(PngStream, RefusesRowsBeyondTheImageAndAnEarlyEnd) {
    const std::vector<std::uint8_t> rgba = Picture(5, 4, 1);
    TPngStream early(5, 4);
    early.WriteRows(rgba.data(), 3, 20);
    EXPECT_THROW(early.Finish(), Exception);

    TPngStream beyond(5, 4);
    beyond.WriteRows(rgba.data(), 3, 20);
    EXPECT_THROW(beyond.WriteRows(rgba.data(), 2, 20), Exception);
    beyond.WriteRows(rgba.data() + 60, 1, 20);
    EXPECT_NO_THROW(beyond.Finish());

    EXPECT_THROW(TPngStream(0, 4), Exception);
}

}  // namespace
