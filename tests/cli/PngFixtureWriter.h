#pragma once
// PNG pictures for the gloxen-convert tests to convert, written by libpng
// from the pixels a test describes.

#include "CliTestSupport.h"

#include <png.h>

#include <array>
#include <cstdint>
#include <functional>

namespace clitest {

// An 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y) as {R, G, B, A}.
inline Bytes PngRgba(int width, int height, const std::function<std::array<std::uint8_t, 4>(int, int)>& pixel) {
    Bytes rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(width);
    png.height = png_uint_32(height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

}  // namespace clitest
